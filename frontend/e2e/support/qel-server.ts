// The real build/qel-server, started for the browser tests in a working directory of its own
// (so no developer .env is read) that links to the repository's assets and API documents.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, openSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { randomBytes } from 'node:crypto';

// `dbPort`: the database's port when it is reached through something else (a cuttable relay).
export type ServerOptions = { port: number; jwtExpiration: number; googlePort: number; openaiPort: number; logDir: string; name: string; dbPort?: number };

function required(name: string): string {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set: run the browser tests through scripts/test`);
  return v;
}

export function repoRoot(): string {
  return fileURLToPath(new URL('../../../', import.meta.url));
}

export async function startQelServer(o: ServerOptions): Promise<ChildProcess> {
  const root = repoRoot();
  const cwd = mkdtempSync(join(tmpdir(), `qel-e2e-${o.name}-`));
  symlinkSync(join(root, 'assets'), join(cwd, 'assets'));
  symlinkSync(join(root, 'app'), join(cwd, 'app'));
  const base = `http://127.0.0.1:${o.port}`;
  const env: NodeJS.ProcessEnv = {
    PATH: process.env.PATH,
    TZ: 'UTC',
    APP_ENVIRONMENT: 'development',
    APP_NAME: 'Zoreziva',
    APP_BASE_URL: base,
    SERVER_HOST: '127.0.0.1',
    SERVER_PORT: String(o.port),
    DB_HOST: required('QEL_TEST_DB_HOST'),
    DB_PORT: o.dbPort ? String(o.dbPort) : required('QEL_TEST_DB_PORT'),
    DB_USER: required('QEL_TEST_DB_USER'),
    DB_PASSWORD: required('QEL_TEST_DB_PASSWORD'),
    DB_NAME: required('QEL_E2E_DB_NAME'),
    AUTH_JWT_SECRET: randomBytes(32).toString('hex'),
    AUTH_JWT_EXPIRATION: String(o.jwtExpiration),
    AUTH_REFRESH_EXPIRATION: '3600',
    AUTH_TOTP_KEY: randomBytes(32).toString('base64'),
    // Every pass of the suite registers a few accounts from this one address: room for many
    // passes in a row (--repeat-each), with the limit itself still in force.
    THROTTLE_REGISTER_LIMIT: '100',
    EMAIL_ENABLED: 'true',
    EMAIL_SMTP_HOST: required('QEL_TEST_SMTP_HOST'),
    EMAIL_SMTP_PORT: required('QEL_TEST_SMTP_PORT'),
    EMAIL_SMTP_USER: required('QEL_TEST_SMTP_USER'),
    EMAIL_SMTP_PASSWORD: required('QEL_TEST_SMTP_PASSWORD'),
    EMAIL_FROM: 'no-reply@zoreziva.localhost',
    EMAIL_ADMIN: 'admin@zoreziva.localhost',
    OAUTH_GOOGLE_CLIENT_ID: 'e2e-client.apps.googleusercontent.com',
    OAUTH_GOOGLE_CLIENT_SECRET: 'e2e-secret',
    OAUTH_GOOGLE_REDIRECT_URL: `${base}/api/v1/public/auth/google/callback`,
    OAUTH_GOOGLE_AUTH_URL: `http://127.0.0.1:${o.googlePort}/o/oauth2/auth`,
    OAUTH_GOOGLE_TOKEN_URL: `http://127.0.0.1:${o.googlePort}/token`,
    OAUTH_GOOGLE_USERINFO_URL: `http://127.0.0.1:${o.googlePort}/oauth2/v2/userinfo`,
    OPENAI_API_KEY: 'sk-e2e-fake',
    OPENAI_BASE_URL: `http://127.0.0.1:${o.openaiPort}/v1/`,
    OPENAI_TIMEOUT: '20s',
  };
  const out = openSync(join(o.logDir, `qel-server-${o.name}.log`), 'a');
  const child = spawn(join(root, 'build', 'qel-server'), [], { cwd, env, stdio: ['ignore', out, out] });
  await waitForHealth(`${base}/health`, child);
  return child;
}

async function waitForHealth(url: string, child: ChildProcess): Promise<void> {
  for (let i = 0; i < 200; i++) {
    if (child.exitCode !== null) throw new Error(`qel-server exited with ${child.exitCode}`);
    try {
      const res = await fetch(url);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`qel-server did not answer ${url}`);
}
