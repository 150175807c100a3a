// The second factor (TOTP and recovery codes) as typed functions.
import { call } from '../api/client';
import type { components } from '../api/schema';
import type { AuthResponse, MessageBody } from '../api/types';

type S = components['schemas'];
export type TotpSetup = S['TotpSetup'];
export type RecoveryCodes = S['RecoveryCodes'];
export type MfaRequired = S['MfaRequired'];

const TOTP = '/restricted/auth/totp';

// One of the two proofs: a current code or a recovery code.
export type SecondFactorProof = { code: string } | { recovery_code: string };

export const beginTotpSetup = () => call<TotpSetup>(`${TOTP}/setup`, { method: 'POST', body: {} });
export const confirmTotp = (code: string) => call<RecoveryCodes>(`${TOTP}/confirm`, { method: 'POST', body: { code } });
export const disableTotp = (password: string, proof: SecondFactorProof) =>
  call<MessageBody>(`${TOTP}/disable`, { method: 'POST', body: { password, ...proof } });
export const renewRecoveryCodes = (code: string) =>
  call<RecoveryCodes>(`${TOTP}/recovery-codes`, { method: 'POST', body: { code } });
export const signInWithCode = (mfaToken: string, proof: SecondFactorProof) =>
  call<AuthResponse>('/public/auth/login/totp', { method: 'POST', body: { mfa_token: mfaToken, ...proof }, refreshOn401: false });

export function isMfaRequired(res: unknown): res is MfaRequired {
  return typeof res === 'object' && res !== null && (res as { mfa_required?: unknown }).mfa_required === true;
}

// The pending sign-in's token between the password page and the code page (this tab only).
const KEY = 'qel.mfa_token';
export const keepMfaToken = (token: string) => sessionStorage.setItem(KEY, token);
export const takeMfaToken = (): string | null => sessionStorage.getItem(KEY);
export const dropMfaToken = () => sessionStorage.removeItem(KEY);
