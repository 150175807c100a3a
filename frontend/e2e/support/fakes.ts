// Loopback stand-ins for Google's OAuth endpoints and the OpenAI Responses API, speaking their
// wire formats. Each also has a /__control endpoint through which a test steers the next answers.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { URL, URLSearchParams } from 'node:url';

export const GOOGLE_CLIENT_ID = 'e2e-client.apps.googleusercontent.com';
export const GOOGLE_CLIENT_SECRET = 'e2e-secret';
export const OPENAI_KEY = 'sk-e2e-fake';

function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((resolve) => {
    let data = '';
    req.setEncoding('utf8');
    req.on('data', (c: string) => (data += c));
    req.on('end', () => resolve(data));
  });
}

function json(res: ServerResponse, status: number, body: unknown): void {
  const text = JSON.stringify(body);
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

function listen(server: Server, port: number): Promise<void> {
  return new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
}

export type GoogleProfile = { id: string; email: string; given_name: string; family_name: string };

export async function startFakeGoogle(port: number): Promise<Server> {
  let next: GoogleProfile | null = null;
  const codes = new Map<string, GoogleProfile>();
  const tokens = new Map<string, GoogleProfile>();
  let issued = 0;

  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? '/', `http://127.0.0.1:${port}`);
    if (url.pathname === '/__control' && req.method === 'POST') {
      next = JSON.parse(await readBody(req)) as GoogleProfile;
      return json(res, 200, { ok: true });
    }
    if (url.pathname === '/o/oauth2/auth' && req.method === 'GET') {
      // The consent page, agreed to at once: back to the application with a code.
      const redirect = url.searchParams.get('redirect_uri') ?? '';
      if (url.searchParams.get('client_id') !== GOOGLE_CLIENT_ID || !next || !redirect) {
        return json(res, 400, { error: 'invalid_request' });
      }
      const code = `4/e2e-code-${++issued}`;
      codes.set(code, next);
      const back = new URL(redirect);
      back.searchParams.set('state', url.searchParams.get('state') ?? '');
      back.searchParams.set('code', code);
      res.writeHead(302, { Location: back.toString() });
      return res.end();
    }
    if (url.pathname === '/token' && req.method === 'POST') {
      const form = new URLSearchParams(await readBody(req));
      if (form.get('client_id') !== GOOGLE_CLIENT_ID || form.get('client_secret') !== GOOGLE_CLIENT_SECRET) {
        return json(res, 401, { error: 'invalid_client', error_description: 'Unauthorized' });
      }
      const profile = codes.get(form.get('code') ?? '');
      if (form.get('grant_type') !== 'authorization_code' || !profile) {
        return json(res, 400, { error: 'invalid_grant', error_description: 'Bad Request' });
      }
      codes.delete(form.get('code') ?? '');
      const token = `ya29.e2e-${++issued}`;
      tokens.set(token, profile);
      return json(res, 200, { access_token: token, expires_in: 3599, scope: 'openid', token_type: 'Bearer', id_token: 'eyJhbGciOiJSUzI1NiJ9.e30.c2ln' });
    }
    if (url.pathname === '/oauth2/v2/userinfo' && req.method === 'GET') {
      const token = (req.headers.authorization ?? '').replace(/^Bearer /, '');
      const p = tokens.get(token);
      if (!p) return json(res, 401, { error: { code: 401, message: 'Request is missing required authentication credential.', status: 'UNAUTHENTICATED' } });
      return json(res, 200, {
        id: p.id, email: p.email, verified_email: true, name: `${p.given_name} ${p.family_name}`,
        given_name: p.given_name, family_name: p.family_name, picture: '', locale: 'pl',
      });
    }
    json(res, 404, { error: 'not_found' });
  });
  await listen(server, port);
  return server;
}

const MARKERS = [
  'translation_of_product_description', 'translation_of_product_short_description',
  'translation_of_product_meta_description', 'translation_of_product_meta_title',
  'translation_of_product_name', 'translation_of_display_text_available_now',
  'translation_of_display_text_available_later', 'translation_of_product_usage',
];

// What a careless model does to markup: drops <strong>, points links elsewhere, adds a <br/>.
function breakStructure(text: string): string {
  if (!text.includes('<')) return text;
  return `${text.replace(/<\/?strong>/g, '').replace(/href="[^"]*"/g, 'href="https://elsewhere.example/"')}<br/>`;
}

// The "translation": every marked text of the prompt back, prefixed with the target ISO code.
function echoTranslation(prompt: string, broken: boolean): string {
  const iso = /^Translate to (\S+)/.exec(prompt)?.[1] ?? '';
  let out = 'Here is the translation:\n';
  for (const m of MARKERS) {
    const open = `<${m}>`;
    const close = `</${m}>`;
    const from = prompt.indexOf(open);
    const to = from < 0 ? -1 : prompt.indexOf(close, from + open.length);
    if (to < 0) continue;
    const text = prompt.slice(from + open.length, to);
    out += `${open}[${iso}] ${broken ? breakStructure(text) : text}${close}\n`;
  }
  return out;
}

function responseBody(text: string) {
  return {
    id: 'resp_e2e', object: 'response', created_at: 1750000000, status: 'completed', error: null,
    model: 'gpt-4.1-mini-2025-04-14',
    output: [{ id: 'msg_e2e', type: 'message', status: 'completed', role: 'assistant',
      content: [{ type: 'output_text', annotations: [], text }] }],
  };
}

export async function startFakeOpenAI(port: number): Promise<Server> {
  let failNext = 0;
  let delayMs = 0;
  let brokenStructure = false;
  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? '/', `http://127.0.0.1:${port}`);
    const body = await readBody(req);
    if (url.pathname === '/__control' && req.method === 'POST') {
      const c = JSON.parse(body) as { failNext?: number; delayMs?: number; brokenStructure?: boolean };
      failNext = c.failNext ?? 0;
      delayMs = c.delayMs ?? 0;
      brokenStructure = c.brokenStructure ?? false;
      return json(res, 200, { ok: true });
    }
    if (url.pathname !== '/v1/responses' || req.method !== 'POST') {
      return json(res, 404, { error: { message: 'Invalid URL', type: 'invalid_request_error', param: null, code: '' } });
    }
    if (req.headers.authorization !== `Bearer ${OPENAI_KEY}`) {
      return json(res, 401, { error: { message: 'Incorrect API key provided.', type: 'invalid_request_error', param: null, code: 'invalid_api_key' } });
    }
    if (delayMs > 0) await new Promise((r) => setTimeout(r, delayMs));
    if (failNext > 0) {
      failNext--;
      return json(res, 500, { error: { message: 'The server had an error while processing your request.', type: 'server_error', param: null, code: null } });
    }
    let input = '';
    try {
      input = String((JSON.parse(body) as { input?: unknown }).input ?? '');
    } catch {
      // an empty input is answered below
    }
    if (!input) return json(res, 400, { error: { message: "Missing required parameter: 'input'.", type: 'invalid_request_error', param: null, code: '' } });
    json(res, 200, responseBody(echoTranslation(input, brokenStructure)));
  });
  await listen(server, port);
  return server;
}
