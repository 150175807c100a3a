// Lengths as the database counts them: varchar limits are characters (code points), TEXT
// limits are bytes of UTF-8. String.length counts UTF-16 units and would disagree on emoji.

export function codePointCount(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

export function utf8ByteCount(text: string): number {
  return new TextEncoder().encode(text).length;
}

export type ColumnLimit = { kind: 'chars' | 'bytes'; max: number };

// The count shown next to a field and the limit it is measured against.
export function measure(text: string, limit: ColumnLimit): { used: number; over: boolean } {
  const used = limit.kind === 'chars' ? codePointCount(text) : utf8ByteCount(text);
  return { used, over: used > limit.max };
}
