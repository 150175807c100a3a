// The texts of a product row that people edit, with their column limits in ps_product_lang.
import type { ColumnLimit } from './text-length';

export type EditableField =
  | 'name'
  | 'description_short'
  | 'description'
  | 'meta_title'
  | 'meta_description'
  | 'available_now'
  | 'available_later'
  | 'usage';

export type ReadOnlyField = 'link_rewrite' | 'meta_keywords' | 'delivery_in_stock' | 'delivery_out_stock';

export type FieldSpec = { name: EditableField; limit: ColumnLimit; markup: boolean; multiline: boolean };

const TEXT: ColumnLimit = { kind: 'bytes', max: 65535 };

export const EDITABLE_FIELDS: readonly FieldSpec[] = [
  { name: 'name', limit: { kind: 'chars', max: 128 }, markup: false, multiline: false },
  { name: 'description_short', limit: TEXT, markup: true, multiline: true },
  { name: 'description', limit: TEXT, markup: true, multiline: true },
  { name: 'usage', limit: TEXT, markup: true, multiline: true },
  { name: 'meta_title', limit: { kind: 'chars', max: 128 }, markup: false, multiline: false },
  { name: 'meta_description', limit: { kind: 'chars', max: 512 }, markup: false, multiline: true },
  { name: 'available_now', limit: { kind: 'chars', max: 255 }, markup: false, multiline: false },
  { name: 'available_later', limit: { kind: 'chars', max: 255 }, markup: false, multiline: false },
];

export const READ_ONLY_FIELDS: readonly ReadOnlyField[] = [
  'link_rewrite',
  'meta_keywords',
  'delivery_in_stock',
  'delivery_out_stock',
];

export type Texts = Record<EditableField, string>;

// Only the fields whose text differs from what was loaded: the save sends nothing else.
export function changedFields(loaded: Texts, draft: Texts): Partial<Texts> {
  const out: Partial<Texts> = {};
  for (const f of EDITABLE_FIELDS) {
    if (draft[f.name] !== loaded[f.name]) out[f.name] = draft[f.name];
  }
  return out;
}
