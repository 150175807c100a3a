// What to tell the person when a call failed: the server's own (translated) message when it
// sent one, that the server cannot be reached (and nothing typed is lost) when no answer came,
// otherwise that the call failed.
import { ApiError } from './client';
import { t } from '../i18n/dictionary';

export function failureText(e: unknown): string {
  if (e instanceof ApiError && e.serverMessage) return e.serverMessage;
  if (e instanceof ApiError && e.kind === 'network') return t('common.server_unreachable');
  return t('common.request_failed');
}
