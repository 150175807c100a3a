// The server's routes as typed functions.
import { call } from './client';
import type {
  AuthResponse,
  LanguagesResponse,
  MeResponse,
  MessageBody,
  ProductDescription,
  ProductDescriptionUpdate,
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
export const reloadTranslations = () => call<MessageBody>('/translations/reload');

export const getMe = () => call<MeResponse>(`${AUTH}/me`, { quietSessionLoss: true });
export const signIn = (email: string, password: string) =>
  call<AuthResponse>(`${AUTH}/login`, { method: 'POST', body: { email, password }, refreshOn401: false });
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

export const getProductTexts = (k: ProductKey, langId: number) =>
  call<ProductDescription>(`${PRODUCT}/get-product-description`, { query: { ...k, productLangID: langId } });
export const saveProductTexts = (k: ProductKey, langId: number, updates: ProductDescriptionUpdate) =>
  call<MessageBody>(`${PRODUCT}/save-product-description`, {
    method: 'POST',
    query: { ...k, productLangID: langId },
    body: updates,
  });
export const translateProductTexts = (k: ProductKey, fromLangId: number, toLangId: number, signal: AbortSignal) =>
  call<ProductDescription>(`${PRODUCT}/translate-product-description`, {
    query: { ...k, productFromLangID: fromLangId, productToLangID: toLangId },
    signal,
  });
