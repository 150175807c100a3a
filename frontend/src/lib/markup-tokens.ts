// Splits shop markup into tags and the text between them, keeping every byte, so that tools
// which only move whitespace or keep untouched parts as they were can be checked against the
// source. Meant for text that is well-formed (see markup-check.ts); anything else still splits,
// just not into meaningful tags.

export type MarkupToken =
  | { kind: 'open'; name: string; raw: string }
  | { kind: 'close'; name: string; raw: string }
  | { kind: 'empty'; name: string; raw: string }
  | { kind: 'text'; raw: string }
  // Comments, CDATA sections, processing instructions and document type declarations.
  | { kind: 'other'; raw: string };

const TAG = /^<(\/?)([A-Za-z][A-Za-z0-9:_.-]*)((?:\s+[^\s=/>]+\s*=\s*(?:"[^"]*"|'[^']*'))*)\s*(\/?)>/;
const OTHER_ENDS: Array<[string, string]> = [
  ['<!--', '-->'],
  ['<![CDATA[', ']]>'],
  ['<?', '?>'],
  ['<!', '>'],
];

export function tokenize(source: string): MarkupToken[] {
  const tokens: MarkupToken[] = [];
  let i = 0;
  let textStart = 0;
  const flushText = (end: number) => {
    if (end > textStart) tokens.push({ kind: 'text', raw: source.slice(textStart, end) });
  };
  while (i < source.length) {
    const lt = source.indexOf('<', i);
    if (lt < 0) break;
    const rest = source.slice(lt);
    const other = OTHER_ENDS.find(([open]) => rest.startsWith(open));
    if (other) {
      const end = source.indexOf(other[1], lt + other[0].length);
      const stop = end < 0 ? source.length : end + other[1].length;
      flushText(lt);
      tokens.push({ kind: 'other', raw: source.slice(lt, stop) });
      i = textStart = stop;
      continue;
    }
    const m = TAG.exec(rest);
    if (!m) {
      i = lt + 1;
      continue;
    }
    flushText(lt);
    const name = m[2]!.toLowerCase();
    const raw = m[0];
    if (m[1]) tokens.push({ kind: 'close', name, raw });
    else if (m[4]) tokens.push({ kind: 'empty', name, raw });
    else tokens.push({ kind: 'open', name, raw });
    i = textStart = lt + raw.length;
  }
  flushText(source.length);
  return tokens;
}

export function isWhitespace(text: string): boolean {
  return /^[ \t\r\n]*$/.test(text);
}
