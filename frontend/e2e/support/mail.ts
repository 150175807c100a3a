// The mails the server sent, as the test SMTP server stored them (NNNN.json facts + NNNN.eml).
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

function maildir(): string {
  const dir = process.env.QEL_TEST_SMTP_MAILDIR;
  if (!dir) throw new Error('QEL_TEST_SMTP_MAILDIR is not set');
  return dir;
}

// The decoded body of a single-part mail (base64 or plain).
function bodyOf(raw: string): string {
  const split = raw.indexOf('\r\n\r\n');
  const head = raw.slice(0, split);
  const body = raw.slice(split + 4);
  if (/^Content-Transfer-Encoding:\s*base64/im.test(head)) return Buffer.from(body.replace(/\s+/g, ''), 'base64').toString('utf8');
  return body;
}

// Waits for a mail to `to` holding a link with `/<path>?token=` and returns that link.
export async function linkFromMail(to: string, path: 'verify-email' | 'reset-password'): Promise<string> {
  const pattern = new RegExp(`https?://[^"'\\s<>]+/${path}\\?token=[0-9a-f]{64}`);
  for (let i = 0; i < 100; i++) {
    const dir = maildir();
    const names = readdirSync(dir).filter((n) => n.endsWith('.json')).sort().reverse();
    for (const n of names) {
      const facts = JSON.parse(readFileSync(join(dir, n), 'utf8')) as { rcpt_tos: string[] };
      const eml = join(dir, n.replace(/\.json$/, '.eml'));
      if (!facts.rcpt_tos.includes(to) || !existsSync(eml)) continue;
      const m = pattern.exec(bodyOf(readFileSync(eml, 'latin1')));
      if (m) return m[0];
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no ${path} mail to ${to}`);
}
