// The routes of translation quality as typed functions: the glossary of a language pair, the
// style of each language, and the checks of a product's texts.
import { call, callFile } from '../api/client';
import type { ProductKey } from '../api/endpoints';
import type { Texts } from '../lib/product-fields';
import type { components } from '../api/schema';

const R = '/restricted';

type S = components['schemas'];
export type GlossaryTerm = S['GlossaryTerm'];
export type TermKind = GlossaryTerm['kind'];
// The form of a term: every field, as the person sees them.
export type TermFields = Required<S['GlossaryTermFields']>;
export type TermHistoryEntry = S['GlossaryTermHistory']['entries'][number];
export type GlossaryImportReport = S['GlossaryImportReport'];
export type LanguageStyle = S['LanguageStyle'];
export type Formality = LanguageStyle['formality'];

// A language pair of a shop: the glossary's address.
export type GlossaryPair = { shop: number; sourceLang: number; targetLang: number };
const pairQuery = (p: GlossaryPair) => ({ productShopID: p.shop, sourceLangID: p.sourceLang, targetLangID: p.targetLang });

export const listTerms = (p: GlossaryPair, q: string) =>
  call<S['GlossaryTermList']>(`${R}/glossary`, { query: { ...pairQuery(p), q: q || undefined } });
export const addTerm = (p: GlossaryPair, term: TermFields) =>
  call<GlossaryTerm>(`${R}/glossary`, { method: 'POST', query: pairQuery(p), body: term });
export const changeTerm = (id: number, change: Partial<TermFields>) =>
  call<GlossaryTerm>(`${R}/glossary/term`, { method: 'PATCH', query: { id }, body: change });
export const deleteTerm = (id: number) => call<null>(`${R}/glossary/term`, { method: 'DELETE', query: { id } });
export const termHistory = (id: number) => call<S['GlossaryTermHistory']>(`${R}/glossary/term/history`, { query: { id } });
export const exportTerms = (p: GlossaryPair) =>
  callFile(`${R}/glossary/export`, { query: pairQuery(p), headers: { Accept: 'text/csv' } });
export const importTerms = (p: GlossaryPair, csv: string, dryRun: boolean) =>
  call<GlossaryImportReport>(`${R}/glossary/import`, {
    method: 'POST',
    query: { ...pairQuery(p), dryRun: String(dryRun) },
    rawBody: { type: 'text/csv; charset=utf-8', text: csv },
  });

export const listStyles = () => call<S['LanguageStyleList']>(`${R}/language-styles`);
export const saveStyle = (langID: number, style: { formality: Formality; note: string }) =>
  call<LanguageStyle>(`${R}/language-style`, { method: 'PUT', query: { langID }, body: style });

// The checks of the texts as they stand in the editor's form, against a source language; nothing is saved.
export const checkTexts = (k: ProductKey, langID: number, sourceLangID: number, texts: Partial<Texts>) =>
  call<{ flags: unknown }>(`${R}/product-description/checks`, {
    method: 'POST',
    query: { ...k, productLangID: langID, sourceLangID },
    body: texts,
  });
