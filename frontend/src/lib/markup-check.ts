// The browser side of the server's markup rule for shop HTML fields: well-formed XML content
// with at least one element, and nothing that could run code, leave the page, reach the page's
// forms or lay itself over the page when shown.

export type MarkupProblem =
  | { kind: 'malformed' }
  | { kind: 'no_element' }
  | { kind: 'forbidden_element'; name: string }
  | { kind: 'forbidden_attribute'; name: string }
  | { kind: 'unsafe_link'; name: string }
  | { kind: 'forbidden_style'; name: string };

const FORBIDDEN_ELEMENTS = new Set([
  'script', 'style', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet',
  'base', 'link', 'meta', 'form', 'svg', 'math',
  'noscript', 'noembed', 'noframes', 'xmp', 'textarea', 'title', 'plaintext',
  // Form controls join the shop page's own forms and post them wherever they name.
  'input', 'button', 'select', 'option', 'optgroup', 'datalist', 'output', 'fieldset', 'legend',
]);

// The server's style rule: properties that keep content in its box and in sight.
const STYLE_PROPERTIES = new Set([
  'color', 'background-color',
  'font', 'font-family', 'font-size', 'font-style', 'font-weight', 'font-variant',
  'text-align', 'text-decoration', 'text-decoration-line', 'text-decoration-color',
  'text-decoration-style', 'text-transform', 'text-indent', 'line-height', 'letter-spacing',
  'word-spacing', 'white-space', 'word-break', 'overflow-wrap', 'vertical-align',
  'margin', 'margin-top', 'margin-right', 'margin-bottom', 'margin-left',
  'padding', 'padding-top', 'padding-right', 'padding-bottom', 'padding-left',
  'border', 'border-top', 'border-right', 'border-bottom', 'border-left',
  'border-width', 'border-style', 'border-color', 'border-radius', 'border-collapse',
  'border-spacing', 'border-top-width', 'border-right-width', 'border-bottom-width',
  'border-left-width', 'border-top-color', 'border-right-color', 'border-bottom-color',
  'border-left-color',
  'width', 'height', 'min-width', 'min-height', 'max-width', 'max-height',
  'list-style', 'list-style-type', 'list-style-position',
  'text-align-last', 'caption-side',
]);
const LENGTH_UNITS = new Set(['', 'px', 'em', 'rem', '%', 'pt', 'pc', 'cm', 'mm', 'ex', 'ch']);
const REFUSED_IN_STYLE = ['/*', 'url(', 'expression(', 'var(', '@import', '!important'];

function isNumberToken(t: string): boolean {
  const m = /^[0-9.]+(.*)$/.exec(t);
  return m !== null && LENGTH_UNITS.has(m[1]!.toLowerCase());
}

function isFunctionToken(t: string): boolean {
  const m = /^(rgb|hsl)\(([^()]*)\)$/i.exec(t);
  if (!m) return false;
  const args = m[2]!.split(',').map((a) => a.trim());
  const isArgument = (a: string) =>
    isNumberToken(a) || (a.endsWith('deg') && isNumberToken(a.slice(0, -3)));
  return args.length === 3 && args.every(isArgument);
}

function isValueToken(t: string): boolean {
  if (isNumberToken(t) || isFunctionToken(t)) return true;
  if (/^#[0-9a-f]{3,8}$/i.test(t)) return true;
  if (/^(["'])[^"'\\\n\r\f]*\1$/.test(t)) return true;
  return /^(-?[a-z][a-z0-9-]*|-)$/i.test(t) && t.toLowerCase() !== 'transparent';
}

// The first declaration the rule refuses, or null when the whole value is allowed.
export function refusedStyle(value: string): string | null {
  if (/[\\@!{}<>]/.test(value)) return value.trim();
  const lower = value.toLowerCase();
  if (REFUSED_IN_STYLE.some((r) => lower.includes(r))) return value.trim();
  for (const raw of value.split(';')) {
    const declaration = raw.trim();
    if (declaration === '') continue;
    const colon = declaration.indexOf(':');
    if (colon < 0) return declaration;
    const property = declaration.slice(0, colon).trim().toLowerCase();
    const tokens = declaration.slice(colon + 1).match(/"[^"]*"|'[^']*'|[a-z]+\([^)]*\)|[^\s,/]+/gi) ?? [];
    if (!STYLE_PROPERTIES.has(property) || tokens.length === 0 || !tokens.every(isValueToken)) {
      return declaration;
    }
  }
  return null;
}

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
    // id and name clobber the page's globals; form* and label's for reach the page's forms.
    if (an.startsWith('form') || an === 'id' || an === 'name' || (an === 'for' && name === 'label')) {
      return { kind: 'forbidden_attribute', name: an };
    }
    if (an === 'style') {
      const refused = refusedStyle(attr.value);
      if (refused !== null) return { kind: 'forbidden_style', name: refused };
    }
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
