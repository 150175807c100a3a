// The signed-in account's sessions ("signed-in devices") as typed functions.
import { call } from '../api/client';
import type { components } from '../api/schema';
import type { MessageBody } from '../api/types';

type S = components['schemas'];
export type SignedInSession = S['SignedInSession'];
export type SignedInSessionList = S['SignedInSessionList'];

const SESSIONS = '/restricted/auth/sessions';

export const listSessions = () => call<SignedInSessionList>(SESSIONS);
export const endSession = (id: number) => call<MessageBody>(SESSIONS, { method: 'DELETE', query: { id } });
export const endOtherSessions = () =>
  call<MessageBody>(SESSIONS, { method: 'DELETE', query: { others: 'true' } });
