// What to tell the person when a call failed: the server's own (translated) message when it
// sent one, otherwise that the server could not be reached.
import { ApiError } from './client';
import { t } from '../i18n/dictionary';

export function failureText(e: unknown): string {
  return e instanceof ApiError && e.serverMessage ? e.serverMessage : t('common.request_failed');
}
