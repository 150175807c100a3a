import { describe, expect, it } from 'vitest';
import { changeFieldLabel, changeValueLabel, formatWhen, providerLabel } from './account-labels';

describe('account labels', () => {
  it.each([
    ['role', 'editor', 'admin.role_editor'],
    ['role', 'superuser', null],
    ['is_active', 'false', 'admin.inactive'],
    ['is_active', 'maybe', null],
    ['deleted', 'true', 'common.yes'],
    ['email', 'true', null],
  ])('%s = %s reads as %s', (field, value, key) => {
    expect(changeValueLabel(field, value)).toBe(key);
  });

  it('names fields and providers, unknown ones too', () => {
    expect(changeFieldLabel('is_active')).toBe('admin.field_is_active');
    expect(changeFieldLabel('password')).toBe('admin.field_other');
    expect(providerLabel('google')).toBe('admin.provider_google');
    expect(providerLabel('ldap')).toBe('admin.provider_local');
  });

  it('formats times per language and keeps what it cannot read', () => {
    const iso = '2026-03-04T05:06:07Z';
    expect(formatWhen(iso, 'pl-PL')).toMatch(/2026/);
    expect(formatWhen(iso, 'en-GB')).not.toBe(formatWhen(iso, 'pl-PL'));
    expect(formatWhen('not a time', 'pl-PL')).toBe('not a time');
    expect(formatWhen(iso, 'xx-invalid-tag-')).toBe('2026-03-04T05:06:07.000Z');
    expect(formatWhen(null, 'pl-PL')).toBe('');
  });
});
