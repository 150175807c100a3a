// The UI texts of one language from the server's Frontend scope. A key is "component.key";
// a missing text shows its key, as the server's own lookups do.
import { reactive } from 'vue';
import type { TranslationTree } from '../api/types';
import { FRONTEND_SCOPE } from '../api/endpoints';

type Components = Record<string, Record<string, string>>;

const dictionary = reactive<{ components: Components }>({ components: {} });

export function setDictionary(tree: TranslationTree | undefined, langId: number): void {
  dictionary.components = tree?.[String(langId)]?.[FRONTEND_SCOPE] ?? {};
}

export function t(key: string, params: Record<string, string | number> = {}): string {
  const dot = key.indexOf('.');
  const component = dot < 0 ? 'fe' : key.slice(0, dot);
  const name = dot < 0 ? key : key.slice(dot + 1);
  const text = dictionary.components[component]?.[name];
  if (text === undefined) return key;
  return text.replace(/\{(\w+)\}/g, (whole, p: string) => (p in params ? String(params[p]) : whole));
}
