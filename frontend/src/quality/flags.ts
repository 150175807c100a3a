// The warnings of the quality checks on a text: which check raised each, on which field, and
// what it saw. They never block a save; the person decides.

export const CHECKS = ['numbers', 'links', 'markup', 'glossary', 'length', 'untranslated', 'empty', 'truncated'] as const;
export type CheckName = (typeof CHECKS)[number];
export type Flag = { check: string; field: string; detail: string };

// The drafts list filters: every draft, those with any warning, those with none, or one check's.
export const FLAG_FILTERS = ['', 'any', 'none', ...CHECKS] as const;
export type FlagFilter = (typeof FLAG_FILTERS)[number];

const isFlag = (v: unknown): v is Flag => {
  if (!v || typeof v !== 'object') return false;
  const f = v as Record<string, unknown>;
  return typeof f.check === 'string' && typeof f.field === 'string' && typeof f.detail === 'string';
};

// The flags of an answer, whatever it holds: anything that is not a flag is left out.
export function flagsOf(value: unknown): Flag[] {
  return Array.isArray(value) ? value.filter(isFlag) : [];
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
