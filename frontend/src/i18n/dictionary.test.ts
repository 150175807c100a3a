// A language whose UI texts are incomplete shows the default language's text, then the key;
// a call that got no answer says the server cannot be reached, never the browser's words.
import { describe, expect, it } from 'vitest';
import { setDictionary, setFallbackDictionary, t } from './dictionary';
import { ApiError } from '../api/client';
import { failureText } from '../api/failure-text';

const tree = (langId: number, texts: Record<string, Record<string, string>>) => ({
  [String(langId)]: { Frontend: texts },
});

describe('UI texts', () => {
  it('fall back to the default language, then to the key', () => {
    setDictionary(tree(3, { auth: { sign_in: 'Anmelden' } }), 3);
    setFallbackDictionary(
      tree(2, { auth: { sign_in: 'Sign in', sign_out: 'Sign out' }, common: { hello: 'Hi {name}' } }),
      2,
    );
    expect(t('auth.sign_in')).toBe('Anmelden');
    expect(t('auth.sign_out')).toBe('Sign out');
    expect(t('common.hello', { name: 'Ola' })).toBe('Hi Ola');
    expect(t('product.picker_title')).toBe('product.picker_title');
    setFallbackDictionary(undefined, 2);
    expect(t('auth.sign_out')).toBe('auth.sign_out');
  });

  it('name an unreachable server in the person\'s language', () => {
    setDictionary(
      tree(2, {
        common: {
          server_unreachable: 'The server cannot be reached — your changes are kept',
          request_failed: 'failed',
        },
      }),
      2,
    );
    expect(failureText(new ApiError('network', 0, null))).toBe(
      'The server cannot be reached — your changes are kept',
    );
    expect(failureText(new ApiError('http', 409, 'Conflict text'))).toBe('Conflict text');
    expect(failureText(new ApiError('not_json', 200, null))).toBe('failed');
  });
});
