// The browser side of the server's markup rule for shop HTML fields: well-formed XML content
// with at least one element, and nothing that could run code or leave the page when shown.

export type MarkupProblem =
  | { kind: 'malformed' }
  | { kind: 'no_element' }
  | { kind: 'forbidden_element'; name: string }
  | { kind: 'forbidden_attribute'; name: string }
  | { kind: 'unsafe_link'; name: string };

const FORBIDDEN_ELEMENTS = new Set([
  'script', 'style', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet',
  'base', 'link', 'meta', 'form', 'svg', 'math',
]);

// Attributes whose value the browser follows or loads.
const LINK_ATTRIBUTES = new Set([
  'href', 'src', 'action', 'formaction', 'poster', 'background', 'cite', 'longdesc',
  'lowsrc', 'dynsrc', 'data', 'codebase', 'xlink:href', 'srcset', 'ping', 'manifest',
]);

const SAFE_SCHEMES = new Set(['http', 'https', 'mailto', 'tel']);

// Browsers drop control characters and spaces inside a scheme ("java\tscript:"); so do we.
function schemeOf(url: string): string | null {
  // eslint-disable-next-line no-control-regex
  const cleaned = url.replace(/[\u0000-\u0020\u007f]+/g, '');
  const m = /^([^:/?#]*):/.exec(cleaned);
  return m ? m[1]!.toLowerCase() : null;
}

export function isSafeLink(url: string): boolean {
  const scheme = schemeOf(url);
  return scheme === null || SAFE_SCHEMES.has(scheme);
}

function linkValues(attr: string, value: string): string[] {
  if (attr !== 'srcset') return [value];
  return value.split(',').map((part) => part.trim().split(/\s+/)[0] ?? '');
}

function checkElement(el: Element): MarkupProblem | null {
  const name = el.localName.toLowerCase();
  if (FORBIDDEN_ELEMENTS.has(name)) return { kind: 'forbidden_element', name };
  for (const attr of Array.from(el.attributes)) {
    const an = attr.name.toLowerCase();
    if (an.startsWith('on') || an === 'srcdoc') return { kind: 'forbidden_attribute', name: an };
    if (LINK_ATTRIBUTES.has(an) && !linkValues(an, attr.value).every(isSafeLink)) {
      return { kind: 'unsafe_link', name: an };
    }
  }
  return null;
}

// An XML declaration and a document type declaration may open the text; neither may stand
// inside the wrapper element below, so they are left out of the parse.
const PROLOG = /^(\s*<\?xml\s[^?]*\?>)?(\s*<!DOCTYPE\s[^>[]*>)?/i;

export function checkMarkup(text: string): MarkupProblem | null {
  const prolog = PROLOG.exec(text)?.[0] ?? '';
  // A wrapper element makes a fragment with several top-level elements one document.
  const wrapped = `<qel-root>${text.slice(prolog.length)}</qel-root>`;
  const doc = new DOMParser().parseFromString(wrapped, 'application/xml');
  if (doc.getElementsByTagName('parsererror').length > 0) return { kind: 'malformed' };
  const root = doc.documentElement;
  if (root.localName !== 'qel-root') return { kind: 'malformed' };
  const elements = Array.from(root.getElementsByTagName('*'));
  if (elements.length === 0) return { kind: 'no_element' };
  for (const el of elements) {
    const problem = checkElement(el);
    if (problem) return problem;
  }
  return null;
}
