// A glossary term in one line, for its history and the import's report: "kubek → mug (translate as) · note".
import type { TermFields } from './quality-api';

export function termSummary(term: TermFields, t: (key: string) => string): string {
  const kind = t(term.kind === 'keep' ? 'quality.kind_keep' : 'quality.kind_translate');
  const rule = term.case_sensitive ? `${kind}, ${t('quality.term_case_sensitive')}` : kind;
  return `${term.source} → ${term.target} (${rule})${term.note ? ` · ${term.note}` : ''}`;
}
