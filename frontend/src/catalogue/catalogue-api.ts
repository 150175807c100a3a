// The catalogue's routes as typed functions: coverage, jobs and the review of their drafts.
import { call } from '../api/client';
import type { components } from '../api/schema';
import type { ProductKey } from '../api/endpoints';

type S = components['schemas'];
export type LanguageCoverage = S['CatalogueLanguageCoverage'];
export type CatalogueProduct = S['CatalogueProduct'];
export type CatalogueProductPage = S['CatalogueProductPage'];
export type TranslationJob = S['TranslationJob'];
export type TranslationJobItem = S['TranslationJobItem'];
export type TranslationJobEstimate = S['TranslationJobEstimate'];
export type TranslationJobRequest = S['TranslationJobRequest'];
export type TranslationDraft = S['TranslationDraft'];
export type TranslationDraftView = S['TranslationDraftView'];
export type TextState = CatalogueProduct['state'];

const R = '/restricted';

export const getCoverage = (shop: number, sourceLang: number) =>
  call<S['CatalogueCoverage']>(`${R}/catalogue/coverage`, { query: { productShopID: shop, sourceLangID: sourceLang } });
export const listProducts = (q: { shop: number; sourceLang: number; targetLang: number; state: string; limit: number; offset: number }) =>
  call<CatalogueProductPage>(`${R}/catalogue/products`, {
    query: { productShopID: q.shop, sourceLangID: q.sourceLang, targetLangID: q.targetLang, state: q.state, limit: q.limit, offset: q.offset },
  });

export const estimateJob = (r: TranslationJobRequest) =>
  call<TranslationJobEstimate>(`${R}/translation-jobs`, { method: 'POST', body: { ...r, dry_run: true } });
export const createJob = (r: TranslationJobRequest) => call<TranslationJob>(`${R}/translation-jobs`, { method: 'POST', body: r });
export const listJobs = () => call<S['TranslationJobList']>(`${R}/translation-jobs`);
export const getJob = (id: number) => call<TranslationJob>(`${R}/translation-job`, { query: { id } });
export const listFailedItems = (id: number) =>
  call<S['TranslationJobItemList']>(`${R}/translation-job/items`, { query: { id, state: 'failed' } });
export type JobAction = 'pause' | 'resume' | 'cancel' | 'retry-failed';
export const changeJob = (id: number, action: JobAction) =>
  call<TranslationJob>(`${R}/translation-job/${action}`, { method: 'POST', query: { id } });
export const jobEventsUrl = (id: number) => `/api/v1${R}/translation-job/events?id=${id}`;

export const listDrafts = (q: { shop: number; targetLang?: number; job?: number; product?: number; limit?: number; flag?: string }) =>
  call<S['TranslationDraftPage']>(`${R}/drafts`, {
    query: { productShopID: q.shop, targetLangID: q.targetLang, jobID: q.job, productID: q.product, limit: q.limit ?? 200, flag: q.flag || undefined },
  });
export const getDraft = (id: number) => call<TranslationDraftView>(`${R}/draft`, { query: { id } });
export const approveDraft = (id: number, edits: Record<string, string>, etag: string | null) =>
  call<S['Message']>(`${R}/draft/approve`, { method: 'POST', query: { id }, body: edits, headers: etag ? { 'If-Match': etag } : {} });
export const rejectDraft = (id: number) => call<S['Message']>(`${R}/draft/reject`, { method: 'POST', query: { id } });
export const approveUnflagged = (job: number) =>
  call<S['TranslationDraftBulkOutcome']>(`${R}/drafts/approve`, { method: 'POST', body: { jobID: job, unflagged: true } });
// The product editor's translation kept as a draft for review instead of going into the form.
export const saveDraft = (k: ProductKey, sourceLang: number, targetLang: number, texts: Record<string, string>) =>
  call<TranslationDraft>(`${R}/drafts`, {
    method: 'POST',
    query: { productID: k.productID, productShopID: k.productShopID, sourceLangID: sourceLang, targetLangID: targetLang },
    body: texts,
  });
