import { describe, expect, it } from 'vitest';
import { pathInLanguage, safeRedirect } from './navigation';
import { setDictionary, t } from './i18n/dictionary';

describe('addresses', () => {
  it.each([
    ['/pl/products/1/1/pl?x=1', 'en', '/en/products/1/1/pl?x=1'],
    ['/pl', 'en', '/en'],
    ['/pl?token=a', 'ar', '/ar?token=a'],
    ['/xx/sign-in', 'pl', '/pl/sign-in'],
    ['/', 'pl', '/pl'],
    ['/settings', 'en', '/en/settings'],
    ['/plx/a', 'en', '/en/plx/a'],
  ])('%s in %s is %s', (from, iso, to) => {
    expect(pathInLanguage(from, iso)).toBe(to);
  });

  it.each([
    ['/pl/settings', '/pl/settings'],
    ['//evil.example/x', '/pl'],
    ['/\\evil.example', '/pl'],
    ['https://evil.example', '/pl'],
    [undefined, '/pl'],
  ])('after sign-in, redirect %s goes to %s', (redirect, to) => {
    expect(safeRedirect(redirect === undefined ? {} : { redirect }, '/pl')).toBe(to);
  });
});

describe('dictionary', () => {
  it('looks up component.key and falls back to the key', () => {
    setDictionary({ '2': { Frontend: { auth: { hello: 'Hello {name}' } } } }, 2);
    expect(t('auth.hello', { name: 'Ada' })).toBe('Hello Ada');
    expect(t('auth.missing')).toBe('auth.missing');
    expect(t('nodot')).toBe('nodot');
    setDictionary(undefined, 2);
    expect(t('auth.hello')).toBe('auth.hello');
  });
});
