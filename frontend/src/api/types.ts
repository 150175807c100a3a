// The server's documented shapes, generated from app/api/openapi.json at build time.
import type { components } from './schema';

type S = components['schemas'];
export type Language = S['Language'];
export type UserSession = S['UserSession'];
export type AuthResponse = S['AuthResponse'];
export type Settings = S['SettingsResponse'];
export type ProductDescription = S['ProductDescription'];
export type ProductDescriptionUpdate = S['ProductDescriptionUpdate'];
export type TranslationTree = S['TranslationTree'];
export type LanguagesResponse = S['LanguagesResponse'];
export type TranslationsResponse = S['TranslationsResponse'];
export type SettingsEnvelope = S['SettingsEnvelope'];
export type MeResponse = S['MeResponse'];
export type MfaRequired = S['MfaRequired'];
export type MessageBody = S['Message'];
export type ErrorBody = S['Error'];
export type RegisterRequest = S['RegisterRequest'];
export type ProductDescriptionTranslation = S['ProductDescriptionTranslation'];
export type MarkupDifference = S['MarkupDifference'];
export type ProductSearchResult = S['ProductSearchResult'];
export type ProductSearchMatch = S['ProductSearchMatch'];
export type ProductHistoryPage = S['ProductHistoryPage'];
export type ProductHistoryEntry = S['ProductHistoryEntry'];
