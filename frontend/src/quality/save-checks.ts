// The checks the editor runs before a save, against a source language the person picks. Warnings
// on what the save changes hold the save until the person saves anyway or goes back to edit;
// checks that cannot run never hold it.
import { ref, watch, type Ref } from 'vue';
import type { Language } from '../api/types';
import type { Texts } from '../lib/product-fields';
import { flagsOf, flagsOnFields, type Flag } from './flags';

export type RunChecks = (sourceLangID: number, texts: Texts) => Promise<{ flags: unknown }>;

export function useSaveChecks(sources: Ref<readonly Language[]>, runChecks: RunChecks) {
  const sourceLangID = ref<number | null>(sources.value[0]?.id ?? null);
  // The warnings shown beside their fields, from the last check.
  const flags = ref<Flag[]>([]);
  // A save waits for the person's answer to these warnings.
  const waiting = ref(false);
  const checking = ref(false);
  const failed = ref(false);
  let heldFor: string | null = null;
  let acceptedFor: string | null = null;

  // The product's languages arrive after the editor opens, and change with its language.
  watch(sources, (list) => {
    if (!list.some((l) => l.id === sourceLangID.value)) sourceLangID.value = list[0]?.id ?? null;
  });
  // Another source is another check: an answer given to the old one does not hold.
  watch(sourceLangID, () => {
    waiting.value = false;
    acceptedFor = null;
  });

  // True when the save may go on. `fields`: those whose warnings count (null: all of them).
  async function mayProceed(texts: Texts, fields: readonly string[] | null): Promise<boolean> {
    failed.value = false;
    const source = sourceLangID.value;
    if (source === null) return true;
    const key = JSON.stringify([source, texts]);
    if (acceptedFor === key) {
      acceptedFor = null;
      waiting.value = false;
      return true;
    }
    checking.value = true;
    try {
      const all = flagsOf((await runChecks(source, texts)).flags);
      const found = fields ? flagsOnFields(all, fields) : all;
      flags.value = found;
      waiting.value = found.length > 0;
      heldFor = waiting.value ? key : null;
      return !waiting.value;
    } catch {
      flags.value = [];
      waiting.value = false;
      failed.value = true;
      return true;
    } finally {
      checking.value = false;
    }
  }

  // "Save anyway": the next save of exactly the texts that were checked goes through.
  function acceptWarnings() {
    acceptedFor = heldFor;
  }

  // Back to editing: the warnings stay beside their fields, the question goes.
  function backToEdit() {
    waiting.value = false;
    heldFor = null;
  }

  // After a save, and for other texts: no warnings, no question.
  function clear() {
    flags.value = [];
    waiting.value = false;
    heldFor = null;
    acceptedFor = null;
  }

  return { sourceLangID, flags, waiting, checking, failed, mayProceed, acceptWarnings, backToEdit, clear };
}

export type SaveChecks = ReturnType<typeof useSaveChecks>;
