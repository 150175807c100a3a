// The routes of translation quality as typed functions: the glossary of a language pair, the
// style of each language, and the checks of a product's texts.
import { call, callFile } from '../api/client';
import type { ProductKey } from '../api/endpoints';
import type { Texts } from '../lib/product-fields';

const R = '/restricted';

export type TermKind = 'translate' | 'keep';
export type TermFields = { source: string; target: string; kind: TermKind; case_sensitive: boolean; note: string };
export type GlossaryTerm = TermFields & {
  id: number;
  product_shop_id: number;
  source_lang_id: number;
  target_lang_id: number;
  updated_at: string;
  updated_by: number;
};
export type TermHistoryEntry = {
  action: 'created' | 'updated' | 'deleted' | 'imported';
  changed_by: number;
  changed_at: string;
  before: GlossaryTerm | null;
  after: GlossaryTerm | null;
};
export type GlossaryImportReport = {
  dry_run: boolean;
  added: TermFields[];
  updated: Array<{ before: GlossaryTerm; after: TermFields }>;
  unchanged: number;
  errors: Array<{ line: number; message: string }>;
};
export type Formality = 'formal' | 'informal' | null;
export type LanguageStyle = { lang_id: number; formality: Formality; note: string };

// A language pair of a shop: the glossary's address.
export type GlossaryPair = { shop: number; sourceLang: number; targetLang: number };
const pairQuery = (p: GlossaryPair) => ({ productShopID: p.shop, sourceLangID: p.sourceLang, targetLangID: p.targetLang });

export const listTerms = (p: GlossaryPair, q: string) =>
  call<{ terms: GlossaryTerm[] }>(`${R}/glossary`, { query: { ...pairQuery(p), q: q || undefined } });
export const addTerm = (p: GlossaryPair, term: TermFields) =>
  call<GlossaryTerm>(`${R}/glossary`, { method: 'POST', query: pairQuery(p), body: term });
export const changeTerm = (id: number, change: Partial<TermFields>) =>
  call<GlossaryTerm>(`${R}/glossary/term`, { method: 'PATCH', query: { id }, body: change });
export const deleteTerm = (id: number) => call<null>(`${R}/glossary/term`, { method: 'DELETE', query: { id } });
export const termHistory = (id: number) => call<{ entries: TermHistoryEntry[] }>(`${R}/glossary/term/history`, { query: { id } });
export const exportTerms = (p: GlossaryPair) =>
  callFile(`${R}/glossary/export`, { query: pairQuery(p), headers: { Accept: 'text/csv' } });
export const importTerms = (p: GlossaryPair, csv: string, dryRun: boolean) =>
  call<GlossaryImportReport>(`${R}/glossary/import`, {
    method: 'POST',
    query: { ...pairQuery(p), dryRun: String(dryRun) },
    rawBody: { type: 'text/csv; charset=utf-8', text: csv },
  });

export const listStyles = () => call<{ styles: LanguageStyle[] }>(`${R}/language-styles`);
export const saveStyle = (langID: number, style: { formality: Formality; note: string }) =>
  call<LanguageStyle>(`${R}/language-style`, { method: 'PUT', query: { langID }, body: style });

// The checks of the texts as they stand in the editor's form, against a source language; nothing is saved.
export const checkTexts = (k: ProductKey, langID: number, sourceLangID: number, texts: Partial<Texts>) =>
  call<{ flags: unknown }>(`${R}/product-description/checks`, {
    method: 'POST',
    query: { ...k, productLangID: langID, sourceLangID },
    body: texts,
  });
