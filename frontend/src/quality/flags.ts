// The warnings of the quality checks on a text: which check raised each, on which field, and
// what it saw. They never block a save; the person decides.

export const CHECKS = ['numbers', 'links', 'markup', 'glossary', 'length', 'untranslated', 'empty', 'truncated'] as const;
export type CheckName = (typeof CHECKS)[number];
// A count the check measured (shown as a number) or text from the product as written: a number,
// a link, a tag name, a term (shown set apart).
export type FlagValue = number | string | readonly string[];
// `reason` names what the check saw and `values` what the sentence for it names; flags stored
// before reasons existed have neither and show the check's title alone. `detail` is the
// server's English, for API callers; screens do not show it.
export type Flag = { check: string; field: string; detail: string; reason: string; values: Record<string, FlagValue> };

// The drafts list filters: every draft, those with any warning, those with none, or one check's.
export const FLAG_FILTERS = ['', 'any', 'none', ...CHECKS] as const;
export type FlagFilter = (typeof FLAG_FILTERS)[number];

const isFlagShape = (v: unknown): v is Record<string, unknown> & Pick<Flag, 'check' | 'field' | 'detail'> => {
  if (!v || typeof v !== 'object') return false;
  const f = v as Record<string, unknown>;
  return typeof f.check === 'string' && typeof f.field === 'string' && typeof f.detail === 'string';
};

const isFlagValue = (v: unknown): v is FlagValue =>
  (typeof v === 'number' && Number.isFinite(v)) || typeof v === 'string' || (Array.isArray(v) && v.every((e) => typeof e === 'string'));

// Own members of a plain object only, so "__proto__" in an answer names nothing.
function valuesOf(value: unknown): Record<string, FlagValue> {
  const out: Record<string, FlagValue> = Object.create(null);
  if (!value || typeof value !== 'object' || Array.isArray(value)) return out;
  for (const [k, v] of Object.entries(value)) if (isFlagValue(v)) out[k] = v;
  return out;
}

// The flags of an answer, whatever it holds: anything that is not a flag is left out.
export function flagsOf(value: unknown): Flag[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isFlagShape).map((f) => ({
    check: f.check,
    field: f.field,
    detail: f.detail,
    reason: typeof f.reason === 'string' ? f.reason : '',
    values: valuesOf(f.values),
  }));
}

// The sentences of each reason, as literal keys so the check that every UI text is seeded finds
// them. A length near the column's limit is counted in bytes or in characters.
const REASON_KEYS: Record<string, (values: Record<string, FlagValue>) => string[]> = {
  numbers_differ: () => ['quality.reason_numbers_differ'],
  links_differ: () => ['quality.reason_links_differ'],
  markup_refused: () => ['quality.reason_markup_refused'],
  structure_differs: () => ['quality.reason_structure_differs'],
  term_not_kept: () => ['quality.reason_term_not_kept'],
  term_not_translated: () => ['quality.reason_term_not_translated'],
  over_search_length: () => ['quality.reason_over_search_length'],
  near_column_limit: (v) => [columnLimitKey(v)],
  over_search_length_near_column_limit: (v) => ['quality.reason_over_search_length', columnLimitKey(v)],
  identical_to_source: () => ['quality.reason_identical_to_source'],
  empty_where_source_has_text: () => ['quality.reason_empty_where_source_has_text'],
  much_shorter: () => ['quality.reason_much_shorter'],
  ends_inside_tag: () => ['quality.reason_ends_inside_tag'],
  ends_inside_element: () => ['quality.reason_ends_inside_element'],
  ends_mid_sentence: () => ['quality.reason_ends_mid_sentence'],
};

function columnLimitKey(values: Record<string, FlagValue>): string {
  return values.unit === 'bytes' ? 'quality.reason_near_column_limit_bytes' : 'quality.reason_near_column_limit_characters';
}

// A piece of a flag's sentence: the translation's own words, or a value from the product, which
// the screen sets apart.
export type SentencePart = { kind: 'text' | 'value'; text: string };

// The translated sentence of a flag's reason with its values, or no parts (the check's title is
// then all there is to show): an unknown reason, or a value the sentence needs missing.
export function flagSentence(flag: Flag, t: (key: string) => string): SentencePart[] {
  if (!Object.prototype.hasOwnProperty.call(REASON_KEYS, flag.reason)) return [];
  const parts: SentencePart[] = [];
  for (const key of REASON_KEYS[flag.reason]!(flag.values)) {
    if (parts.length) parts.push({ kind: 'text', text: ' ' });
    const template = t(key).split(/\{(\w+)\}/);
    for (let i = 0; i < template.length; i++) {
      if (i % 2 === 0) {
        if (template[i]) parts.push({ kind: 'text', text: template[i]! });
        continue;
      }
      const value = Object.prototype.hasOwnProperty.call(flag.values, template[i]!) ? flag.values[template[i]!] : undefined;
      if (value === undefined) return [];
      parts.push(...valueParts(value, t));
    }
  }
  return parts;
}

// Counts read as numbers; text from the product is set apart, a list item by item.
function valueParts(value: FlagValue, t: (key: string) => string): SentencePart[] {
  if (typeof value === 'number') return [{ kind: 'text', text: String(value) }];
  if (typeof value === 'string') return [{ kind: 'value', text: value }];
  if (value.length === 0) return [{ kind: 'text', text: t('quality.value_none') }];
  return value.flatMap((v, i): SentencePart[] => (i === 0 ? [{ kind: 'value', text: v }] : [{ kind: 'text', text: ', ' }, { kind: 'value', text: v }]));
}

// Literal keys, so the check that every UI text is seeded finds them.
const TITLE_KEYS: Record<CheckName, string> = {
  numbers: 'quality.check_numbers',
  links: 'quality.check_links',
  markup: 'quality.check_markup',
  glossary: 'quality.check_glossary',
  length: 'quality.check_length',
  untranslated: 'quality.check_untranslated',
  empty: 'quality.check_empty',
  truncated: 'quality.check_truncated',
};

// The translated title of a check; a check this front-end does not know yet still has a title.
export function checkTitle(check: string, t: (key: string) => string): string {
  return Object.prototype.hasOwnProperty.call(TITLE_KEYS, check) ? t(TITLE_KEYS[check as CheckName]) : t('quality.check_other');
}

export function flagsOfField(flags: readonly Flag[], field: string): Flag[] {
  return flags.filter((f) => f.field === field);
}

// Before a save only what the save changes is the person's to answer for; older warnings on
// untouched fields would stop every save of the text.
export function flagsOnFields(flags: readonly Flag[], fields: readonly string[]): Flag[] {
  return flags.filter((f) => fields.includes(f.field));
}

// The drafts list filter read from an address: only the known values count.
export function flagFilterOf(value: unknown): FlagFilter {
  return (FLAG_FILTERS as readonly unknown[]).includes(value) ? (value as FlagFilter) : '';
}
