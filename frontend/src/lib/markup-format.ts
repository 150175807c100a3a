// "Format" for the source editor: puts block elements on lines of their own, indented by depth.
// Only whitespace that lies between two block tags is changed, where a browser shows none;
// text, whitespace beside inline elements and everything inside <pre> (or an element whose
// style sets white-space) keep every byte.
import { isWhitespace, tokenize, type MarkupToken } from './markup-tokens';

const BLOCKS = new Set([
  'address', 'article', 'aside', 'blockquote', 'caption', 'col', 'colgroup', 'dd', 'details',
  'div', 'dl', 'dt', 'figcaption', 'figure', 'footer', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6',
  'header', 'hr', 'li', 'main', 'nav', 'ol', 'p', 'pre', 'section', 'summary', 'table', 'tbody', 'td',
  'tfoot', 'th', 'thead', 'tr', 'ul',
]);
const INDENT = '  ';

function isBlockTag(token: MarkupToken | undefined): boolean {
  return token !== undefined && token.kind !== 'text' && token.kind !== 'other' && BLOCKS.has(token.name);
}

function keepsWhitespace(token: MarkupToken): boolean {
  return token.kind === 'open' && (token.name === 'pre' || token.name === 'textarea' || /white-space/i.test(token.raw));
}

export function formatMarkup(source: string): string {
  const tokens = tokenize(source);
  let out = '';
  let depth = 0;
  // Depth at which a whitespace-keeping element opened; inside it nothing moves.
  let keepUntil = -1;
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i]!;
    const before = tokens[i - 1];
    const after = tokens[i + 1];
    const gapBetweenBlocks = keepUntil < 0 && isBlockTag(before) && isBlockTag(token);
    if (token.kind === 'close') depth = Math.max(0, depth - 1);
    if (gapBetweenBlocks) out += `\n${INDENT.repeat(depth)}`;
    if (token.kind === 'text' && keepUntil < 0 && isWhitespace(token.raw) && isBlockTag(before) && isBlockTag(after)) {
      // Replaced by the line break written before the next tag, which sees a block tag before it.
      tokens[i] = before!;
      continue;
    }
    out += token.raw;
    if (token.kind === 'open') {
      if (keepUntil < 0 && keepsWhitespace(token)) keepUntil = depth;
      depth++;
    } else if (token.kind === 'close' && depth === keepUntil) {
      keepUntil = -1;
    }
  }
  return out;
}

// Whitespace-only text between two tags removed: what a formatting may change, taken away, so
// that two texts which differ only by formatting compare equal.
export function collapseBetweenTags(source: string): string {
  return source.replace(/>[ \t\r\n]+</g, '><');
}
