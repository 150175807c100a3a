// The server's password pattern, compiled with the `u` flag so that "." and the length count
// code points, as the server's UTF-mode engine does; a pattern the browser cannot compile
// leaves the check to the server.

export function compilePasswordRule(pattern: string | undefined): RegExp | null {
  if (!pattern) return null;
  try {
    return new RegExp(pattern, 'u');
  } catch {
    return null;
  }
}

export function passwordAllowed(rule: RegExp | null, password: string): boolean {
  return rule === null || rule.test(password);
}
