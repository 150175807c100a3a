// What each role may open in the back office. The server decides regardless; this only keeps
// people from screens that would refuse them. An unknown role counts as user, as on the server.
export type Role = 'user' | 'editor' | 'admin';
export type Need = 'editor' | 'admin';

const RANK: Record<Role, number> = { user: 0, editor: 1, admin: 2 };

export function effectiveRole(role: string | null | undefined): Role {
  return role === 'editor' || role === 'admin' ? role : 'user';
}

export function grants(role: string | null | undefined, need: Need | undefined): boolean {
  return need === undefined || RANK[effectiveRole(role)] >= RANK[need];
}

export const ROLES: readonly Role[] = ['user', 'editor', 'admin'];

// A change that takes access away from the account it is made on.
export function shrinksAccess(before: { role: string; is_active: boolean }, change: { role?: string; is_active?: boolean }): boolean {
  if (change.is_active === false && before.is_active) return true;
  return change.role !== undefined && RANK[effectiveRole(change.role)] < RANK[effectiveRole(before.role)];
}
