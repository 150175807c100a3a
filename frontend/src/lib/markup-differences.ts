// The server's markup-structure differences of a translation, as sentences for the person.
import type { MarkupDifference } from '../api/types';
import type { EditableField } from './product-fields';

// Literal keys, so the check that every UI text is seeded finds them.
const TEXT_KEYS: Record<MarkupDifference['kind'], string> = {
  not_well_formed: 'translate.diff_not_well_formed',
  element_missing: 'translate.diff_element_missing',
  element_added: 'translate.diff_element_added',
  element_reordered: 'translate.diff_element_reordered',
  attribute_added: 'translate.diff_attribute_added',
  attribute_dropped: 'translate.diff_attribute_dropped',
  attribute_changed: 'translate.diff_attribute_changed',
  reference_missing: 'translate.diff_reference_missing',
  reference_added: 'translate.diff_reference_added',
  reference_changed: 'translate.diff_reference_changed',
};

export type Translate = (key: string, params?: Record<string, string | number>) => string;

export function describeDifference(d: MarkupDifference, t: Translate): string {
  const key = TEXT_KEYS[d.kind] ?? 'translate.diff_unknown';
  return t(key, {
    element: d.element ?? '',
    path: d.path ?? '',
    attribute: d.attribute ?? '',
    source: d.source ?? '',
    proposal: d.proposal ?? '',
  });
}

// The differences of one field; none for the plain-text fields or an answer without the list.
export function differencesOf(all: Partial<Record<string, MarkupDifference[]>> | undefined, field: EditableField): MarkupDifference[] {
  const list = all?.[field];
  return Array.isArray(list) ? list : [];
}
