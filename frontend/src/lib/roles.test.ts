import { describe, expect, it } from 'vitest';
import { effectiveRole, grants, shrinksAccess } from './roles';

describe('roles', () => {
  it.each([
    ['user', undefined, true],
    ['user', 'editor', false],
    ['user', 'admin', false],
    ['editor', 'editor', true],
    ['editor', 'admin', false],
    ['admin', 'editor', true],
    ['admin', 'admin', true],
    // A stray stored value or no session grants nothing beyond user.
    ['Admin', 'editor', false],
    ['superuser', 'admin', false],
    [undefined, 'editor', false],
  ] as const)('%s opens a screen for %s: %s', (role, need, expected) => {
    expect(grants(role, need)).toBe(expected);
  });

  it('reads an unknown role as user', () => {
    expect(effectiveRole('root')).toBe('user');
    expect(effectiveRole('')).toBe('user');
    expect(effectiveRole('editor')).toBe('editor');
  });

  it.each([
    [{ role: 'admin', is_active: true }, { role: 'editor' }, true],
    [{ role: 'admin', is_active: true }, { role: 'user' }, true],
    [{ role: 'editor', is_active: true }, { role: 'admin' }, false],
    [{ role: 'admin', is_active: true }, { role: 'admin' }, false],
    [{ role: 'admin', is_active: true }, { is_active: false }, true],
    [{ role: 'admin', is_active: false }, { is_active: false }, false],
    [{ role: 'admin', is_active: false }, { is_active: true }, false],
    [{ role: 'user', is_active: true }, { role: 'user', is_active: false }, true],
  ])('%o changed by %o loses access: %s', (before, change, expected) => {
    expect(shrinksAccess(before, change)).toBe(expected);
  });
});
