// Prints what the first screen sends over the wire (the entry page, its script and styles and
// what they import at once, as the .br copies the server sends) and the whole build, against
// the 60 KB target of the first screen.
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

const dist = new URL('../../assets/public/dist/', import.meta.url).pathname;
const sent = (file) => {
  const br = join(dist, `${file}.br`);
  return existsSync(br) ? statSync(br).size : statSync(join(dist, file)).size;
};
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;

const entry = readFileSync(join(dist, 'index.html'), 'utf8');
const first = [
  'index.html',
  ...[...entry.matchAll(/(?:src|href)="\/(assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]),
];
const firstTotal = first.reduce((n, f) => n + sent(f), 0);
const all = readdirSync(join(dist, 'assets'))
  .filter((f) => !f.endsWith('.br') && !f.endsWith('.gz'))
  .map((f) => `assets/${f}`);
const allTotal = all.reduce((n, f) => n + sent(f), 0);

console.log(`bundle: first screen ${kb(firstTotal)} brotli (${first.length} files; target 60 KB)`);
console.log(`bundle: whole build ${kb(allTotal)} brotli (${all.length} files)`);
// The HTML fields' editors come only when a field opens in them, never with the first screen.
const editors = all.filter((f) => /\/(source|visual)-editor-[^/]+\.js$/.test(f));
for (const f of editors) {
  console.log(`bundle: ${f.replace(/^assets\/|-[\w-]{8}\.js$/g, '')} ${kb(sent(f))} brotli (when an HTML field opens in it)`);
}
if (first.some((f) => editors.includes(f))) {
  console.error('bundle: an HTML field editor is part of the first screen');
  process.exit(1);
}
if (firstTotal > 60 * 1024) {
  console.error('bundle: the first screen is over 60 KB');
  process.exit(1);
}
