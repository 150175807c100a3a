// The account administration routes (administrators only) as typed functions.
import { call } from './client';
import type { components } from './schema';

type S = components['schemas'];
export type Account = S['Account'];
export type AccountPage = S['AccountPage'];
export type AccountChange = S['AccountChange'];
export type AccountChangePage = S['AccountChangePage'];
// confirm_self has a default, so it is optional to send.
export type AccountUpdate = Omit<S['AccountUpdate'], 'confirm_self'> & { confirm_self?: boolean };

const ADMIN = '/restricted/admin';

export type AccountQuery = {
  q?: string;
  role?: string;
  active?: string;
  verified?: string;
  provider?: string;
  sort?: string;
  limit: number;
  offset: number;
};

export const listAccounts = (query: AccountQuery, signal?: AbortSignal) =>
  call<AccountPage>(`${ADMIN}/accounts`, { query, signal });
export const resetSecondFactor = (id: number) =>
  call<{ message?: string }>(`${ADMIN}/account/totp-reset`, { method: 'POST', query: { id }, body: {} });
export const getAccount = (id: number) => call<Account>(`${ADMIN}/account`, { query: { id } });
export const updateAccount = (id: number, update: AccountUpdate) =>
  call<Account>(`${ADMIN}/account`, { method: 'PATCH', query: { id }, body: update });
export const deleteAccount = (id: number, confirmSelf: boolean) =>
  call<Account>(`${ADMIN}/account`, { method: 'DELETE', query: { id, confirm_self: confirmSelf ? 'true' : undefined } });
export const listAccountChanges = (id: number, limit: number, offset: number) =>
  call<AccountChangePage>(`${ADMIN}/account/changes`, { query: { id, limit, offset } });
