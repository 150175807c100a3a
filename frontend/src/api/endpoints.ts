// The server's routes as typed functions.
import { call, callTagged } from './client';
import type {
  AuthResponse,
  LanguagesResponse,
  MeResponse,
  MessageBody,
  MfaRequired,
  ProductDescription,
  ProductDescriptionTranslation,
  ProductDescriptionUpdate,
  ProductHistoryPage,
  ProductSearchResult,
  RegisterRequest,
  SettingsEnvelope,
  TranslationsResponse,
} from './types';

const AUTH = '/public/auth';
const PRODUCT = '/restricted/product-description';

export const FRONTEND_SCOPE = 'Frontend';

export const getSettings = () => call<SettingsEnvelope>('/settings');
export const getLanguages = () => call<LanguagesResponse>('/langs');
export const getDictionary = (langId: number) =>
  call<TranslationsResponse>('/translations', { query: { lang_id: langId, scope: FRONTEND_SCOPE } });
// The texts of the signed-out screens in every language, asked before the language is known.
// index.html preloads exactly this address, so it leaves with the script instead of after it.
export const FIRST_SCREEN_COMPONENTS = ['auth', 'common'];
export const FIRST_SCREEN_TEXTS = `/translations?lang_id=0&scope=${FRONTEND_SCOPE}&component_list=${FIRST_SCREEN_COMPONENTS.join('%2C')}`;
export const getFirstScreenTexts = () => call<TranslationsResponse>(FIRST_SCREEN_TEXTS);
export const reloadTranslations = () => call<MessageBody>('/translations/reload');

export const getMe = () => call<MeResponse>(`${AUTH}/me`, { quietSessionLoss: true });
export const signIn = (email: string, password: string) =>
  call<AuthResponse | MfaRequired>(`${AUTH}/login`, { method: 'POST', body: { email, password }, refreshOn401: false });
export const signOut = () => call<MessageBody>(`${AUTH}/logout`, { method: 'POST', refreshOn401: false });
export const register = (req: RegisterRequest) =>
  call<MessageBody>(`${AUTH}/register`, { method: 'POST', body: req, refreshOn401: false });
export const completeRegistration = (token: string) =>
  call<AuthResponse>(`${AUTH}/complete-registration`, { method: 'POST', body: { token }, refreshOn401: false });
export const forgotPassword = (email: string) =>
  call<MessageBody>(`${AUTH}/forgot-password`, { method: 'POST', body: { email }, refreshOn401: false });
export const resetPassword = (token: string, password: string) =>
  call<MessageBody>(`${AUTH}/reset-password`, { method: 'POST', body: { token, password }, refreshOn401: false });
export const GOOGLE_SIGN_IN_URL = `/api/v1${AUTH}/google`;

export type ProductKey = { productID: number; productShopID: number };

// Reads answer the row's ETag; saves and restores send it back as If-Match, so a colleague's save
// in between is answered 412 with the current texts instead of being overwritten.
const ifMatch = (etag: string | null): Record<string, string> => (etag ? { 'If-Match': etag } : {});

export const getProductTexts = (k: ProductKey, langId: number) =>
  callTagged<ProductDescription>(`${PRODUCT}/get-product-description`, { query: { ...k, productLangID: langId } });
export const saveProductTexts = (k: ProductKey, langId: number, updates: ProductDescriptionUpdate, etag: string | null) =>
  callTagged<MessageBody>(`${PRODUCT}/save-product-description`, {
    method: 'POST',
    query: { ...k, productLangID: langId },
    body: updates,
    headers: ifMatch(etag),
  });
export const translateProductTexts = (k: ProductKey, fromLangId: number, toLangId: number, signal: AbortSignal) =>
  call<ProductDescriptionTranslation>(`${PRODUCT}/translate-product-description`, {
    query: { ...k, productFromLangID: fromLangId, productToLangID: toLangId },
    signal,
  });

export type ProductSearch = { q: string; productShopID: number; productLangID: number; limit: number; offset: number };
export const searchProducts = (s: ProductSearch, signal: AbortSignal) =>
  call<ProductSearchResult>(`${PRODUCT}/search`, { query: s, signal });

export const getProductHistory = (k: ProductKey, langId: number, limit: number, before?: number) =>
  call<ProductHistoryPage>(`${PRODUCT}/history`, { query: { ...k, productLangID: langId, limit, before } });
export const restoreProductText = (k: ProductKey, langId: number, historyID: number, etag: string | null) =>
  callTagged<MessageBody>(`${PRODUCT}/restore`, {
    method: 'POST',
    query: { ...k, productLangID: langId, historyID },
    headers: ifMatch(etag),
  });
