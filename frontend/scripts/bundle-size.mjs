// Prints the gzip size of what the first screen loads (the entry page's script and styles,
// and what they import at once) and of the whole build, against the 150 KB target.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

const dist = new URL('../../assets/public/dist/', import.meta.url).pathname;
const gz = (file) => gzipSync(readFileSync(join(dist, file))).length;
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;

const entry = readFileSync(join(dist, 'index.html'), 'utf8');
const first = [...entry.matchAll(/(?:src|href)="\/(assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]);
const firstTotal = first.reduce((n, f) => n + gz(f), 0);
const all = readdirSync(join(dist, 'assets')).map((f) => `assets/${f}`);
const allTotal = all.reduce((n, f) => n + gz(f), 0);

console.log(`bundle: first screen ${kb(firstTotal)} gzip (${first.length} files; target under 150 KB)`);
console.log(`bundle: whole build ${kb(allTotal)} gzip (${all.length} files)`);
if (firstTotal > 150 * 1024) {
  console.error('bundle: the first screen is over 150 KB gzip');
  process.exit(1);
}
