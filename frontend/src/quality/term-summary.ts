// A glossary term in one line, for its history and the import's report: "kubek → mug (translate as) · note".
import type { components } from '../api/schema';

type Fields = components['schemas']['GlossaryTermFields'];

// Absent members read as the server stores them: a translated term, case-sensitive, kept as its source.
export function termSummary(term: Fields, t: (key: string) => string): string {
  const kind = t(term.kind === 'keep' ? 'quality.kind_keep' : 'quality.kind_translate');
  const rule = (term.case_sensitive ?? true) ? `${kind}, ${t('quality.term_case_sensitive')}` : kind;
  return `${term.source} → ${term.target || term.source} (${rule})${term.note ? ` · ${term.note}` : ''}`;
}
