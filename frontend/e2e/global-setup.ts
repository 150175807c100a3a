// Starts the fakes of Google and the model and two servers on one database: one with the
// usual token lifetime and one whose access tokens expire after five seconds.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Server } from 'node:http';
import type { ChildProcess } from 'node:child_process';
import { startFakeGoogle, startFakeOpenAI } from './support/fakes';
import { freePort } from './support/ports';
import { repoRoot, startQelServer } from './support/qel-server';
import { keepProductTexts } from './support/product-texts';

export default async function globalSetup(): Promise<() => Promise<void>> {
  const logDir = process.env.QEL_E2E_LOGS ?? join(repoRoot(), 'build', 'e2e-logs');
  mkdirSync(logDir, { recursive: true });
  const [googlePort, openaiPort, mainPort, shortPort] = await Promise.all([freePort(), freePort(), freePort(), freePort()]);
  keepProductTexts();
  const fakes: Server[] = [await startFakeGoogle(googlePort), await startFakeOpenAI(openaiPort)];
  const servers: ChildProcess[] = [];
  const stop = async () => {
    for (const s of servers) s.kill('SIGTERM');
    await Promise.all(fakes.map((f) => new Promise((r) => f.close(r))));
  };
  try {
    servers.push(await startQelServer({ name: 'main', port: mainPort, jwtExpiration: 900, googlePort, openaiPort, logDir }));
    servers.push(await startQelServer({ name: 'short', port: shortPort, jwtExpiration: 5, googlePort, openaiPort, logDir }));
  } catch (e) {
    await stop();
    throw e;
  }
  process.env.QEL_E2E_BASE = `http://127.0.0.1:${mainPort}`;
  process.env.QEL_E2E_SHORT_BASE = `http://127.0.0.1:${shortPort}`;
  process.env.QEL_E2E_GOOGLE = `http://127.0.0.1:${googlePort}`;
  process.env.QEL_E2E_OPENAI = `http://127.0.0.1:${openaiPort}`;
  return stop;
}
