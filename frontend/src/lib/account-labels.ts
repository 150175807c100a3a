// How the administration shows an account's stored values: translation keys per value, and
// times in the UI language's own format.
import type { Role } from './roles';

export const ROLE_LABEL: Record<Role, string> = {
  user: 'admin.role_user',
  editor: 'admin.role_editor',
  admin: 'admin.role_admin',
};

export function providerLabel(provider: string): string {
  return provider === 'google' ? 'admin.provider_google' : 'admin.provider_local';
}

const FIELD_LABEL: Record<string, string> = {
  role: 'admin.field_role',
  is_active: 'admin.field_is_active',
  deleted: 'admin.field_deleted',
  email: 'admin.field_email',
};

export function changeFieldLabel(field: string): string {
  return FIELD_LABEL[field] ?? 'admin.field_other';
}

// A recorded value: a role, "true"/"false" of activity or deletion, or an e-mail as it was.
// Returns a key to translate, or null when the value is shown as it is.
export function changeValueLabel(field: string, value: string): string | null {
  if (field === 'role') return value in ROLE_LABEL ? ROLE_LABEL[value as Role] : null;
  if (field === 'is_active') return value === 'true' ? 'admin.active' : value === 'false' ? 'admin.inactive' : null;
  if (field === 'deleted') return value === 'true' ? 'common.yes' : value === 'false' ? 'common.no' : null;
  return null;
}

// An RFC 3339 time in the language's format (lang_code such as pl-PL); what cannot be read is
// shown as it came.
export function formatWhen(iso: string | null | undefined, langCode: string | undefined): string {
  if (!iso) return '';
  const when = new Date(iso);
  if (Number.isNaN(when.getTime())) return iso;
  try {
    return new Intl.DateTimeFormat(langCode || undefined, { dateStyle: 'medium', timeStyle: 'short' }).format(when);
  } catch {
    return when.toISOString();
  }
}
