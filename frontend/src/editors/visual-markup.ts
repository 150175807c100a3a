// What the visual editor reads and writes. Its document model knows headings, paragraphs, bold,
// italic, lists, links and tables; it writes them as XHTML the server's markup rule takes
// (`<br />`, quoted attributes). A stored text is "representable" when each of its top-level
// blocks, read into the model and written out again, means the same markup; written back, the
// blocks nobody changed keep their original bytes.
import { getSchema, type AnyExtension } from '@tiptap/core';
import StarterKit from '@tiptap/starter-kit';
import Bold from '@tiptap/extension-bold';
import Italic from '@tiptap/extension-italic';
import { Table, TableCell, TableHeader, TableRow } from '@tiptap/extension-table';
import { DOMParser as ModelParser, type Mark, type Node as ModelNode, type Schema } from '@tiptap/pm/model';
import { isSafeLink } from '../lib/markup-check';
import { isWhitespace, tokenize } from '../lib/markup-tokens';

// <b> and <i> stay <b> and <i>: the mark remembers the tag it was read from.
function rememberTag(fallback: string, alias: string) {
  return {
    tag: {
      default: fallback,
      parseHTML: (el: HTMLElement) => (el.tagName.toLowerCase() === alias ? alias : fallback),
      renderHTML: () => ({}),
    },
  };
}

export function visualExtensions(): AnyExtension[] {
  return [
    StarterKit.configure({
      bold: false,
      italic: false,
      codeBlock: false,
      trailingNode: false,
      link: {
        openOnClick: false,
        autolink: false,
        HTMLAttributes: { target: null, rel: null, class: null },
        isAllowedUri: (url) => isSafeLink(url),
      },
    }),
    Bold.extend({ addAttributes: () => rememberTag('strong', 'b') }),
    Italic.extend({ addAttributes: () => rememberTag('em', 'i') }),
    Table.configure({ resizable: false }),
    TableRow,
    TableHeader,
    TableCell,
  ];
}

let cachedSchema: Schema | null = null;
export function visualSchema(): Schema {
  cachedSchema ??= getSchema(visualExtensions());
  return cachedSchema;
}

// Read as the browser reads a fragment: an inert document, nothing loads or runs.
export function toDoc(source: string, schema = visualSchema()): ModelNode {
  const body = new DOMParser().parseFromString(`<!DOCTYPE html><body>${source}</body>`, 'text/html').body;
  return ModelParser.fromSchema(schema).parse(body);
}

// --- writing XHTML ---------------------------------------------------------------------------

const escapeText = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const escapeAttr = (s: string) => escapeText(s).replace(/"/g, '&quot;');

function attrs(list: Array<[string, unknown]>): string {
  return list
    .filter(([, v]) => v !== null && v !== undefined && v !== '')
    .map(([k, v]) => ` ${k}="${escapeAttr(String(v))}"`)
    .join('');
}

function openMark(mark: Mark): string {
  switch (mark.type.name) {
    case 'bold':
    case 'italic':
      return `<${mark.attrs.tag as string}>`;
    case 'underline':
      return '<u>';
    case 'strike':
      return '<s>';
    case 'code':
      return '<code>';
    case 'link':
      return `<a${attrs([['href', mark.attrs.href], ['title', mark.attrs.title], ['target', mark.attrs.target], ['rel', mark.attrs.rel], ['class', mark.attrs.class]])}>`;
    default:
      throw new Error(`no markup for the mark ${mark.type.name}`);
  }
}

function closeMark(mark: Mark): string {
  const open = openMark(mark);
  return `</${/^<([a-z0-9]+)/.exec(open)![1]}>`;
}

function inline(node: ModelNode): string {
  let out = '';
  let open: readonly Mark[] = [];
  node.forEach((child) => {
    const marks = child.marks;
    let keep = 0;
    while (keep < open.length && keep < marks.length && open[keep]!.eq(marks[keep]!)) keep++;
    for (let i = open.length - 1; i >= keep; i--) out += closeMark(open[i]!);
    for (let i = keep; i < marks.length; i++) out += openMark(marks[i]!);
    open = marks;
    if (child.isText) out += escapeText(child.text ?? '');
    else if (child.type.name === 'hardBreak') out += '<br />';
    else throw new Error(`no markup for the inline node ${child.type.name}`);
  });
  for (let i = open.length - 1; i >= 0; i--) out += closeMark(open[i]!);
  return out;
}

// A list item or cell that holds one paragraph (and lists under it) is written without the
// paragraph, as shop texts write them: <li>text</li>.
function itemContent(node: ModelNode): string {
  const first = node.firstChild;
  const restAreLists = node.content.content.slice(1).every((c) => c.type.name.endsWith('List'));
  if (first?.type.name === 'paragraph' && restAreLists) {
    return inline(first) + node.content.content.slice(1).map(block).join('');
  }
  return children(node);
}

function children(node: ModelNode): string {
  return node.content.content.map(block).join('');
}

export function block(node: ModelNode): string {
  const a = node.attrs;
  switch (node.type.name) {
    case 'paragraph':
      return `<p>${inline(node)}</p>`;
    case 'heading':
      return `<h${a.level as number}>${inline(node)}</h${a.level as number}>`;
    case 'blockquote':
      return `<blockquote>${children(node)}</blockquote>`;
    case 'bulletList':
      return `<ul>${children(node)}</ul>`;
    case 'orderedList':
      return `<ol${attrs([['start', a.start === 1 ? null : a.start], ['type', a.type]])}>${children(node)}</ol>`;
    case 'listItem':
      return `<li>${itemContent(node)}</li>`;
    case 'horizontalRule':
      return '<hr />';
    case 'table':
      return `<table><tbody>${children(node)}</tbody></table>`;
    case 'tableRow':
      return `<tr>${children(node)}</tr>`;
    case 'tableCell':
    case 'tableHeader': {
      const tag = node.type.name === 'tableCell' ? 'td' : 'th';
      const span = attrs([['colspan', a.colspan === 1 ? null : a.colspan], ['rowspan', a.rowspan === 1 ? null : a.rowspan]]);
      return `<${tag}${span}>${itemContent(node)}</${tag}>`;
    }
    default:
      throw new Error(`no markup for the node ${node.type.name}`);
  }
}

export function toMarkup(doc: ModelNode): string {
  return children(doc);
}

// --- does a text survive the way in and out? --------------------------------------------------

const BLOCK_CONTAINERS = new Set(['qel-root', 'ul', 'ol', 'table', 'thead', 'tbody', 'tr', 'blockquote']);
const TEXT_BLOCKS = new Set(['p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'li', 'td', 'th']);

// What a browser shows of a piece of markup, written as one string: attributes sorted, runs of
// whitespace as one space, whitespace between blocks and at a block's edges left out, <tbody>
// (which the browser adds itself) left out.
function shown(node: Node, parent: string): string[] {
  if (node.nodeType === Node.TEXT_NODE || node.nodeType === Node.CDATA_SECTION_NODE) {
    const text = (node.nodeValue ?? '').replace(/[ \t\r\n]+/g, ' ');
    if (text === ' ' && BLOCK_CONTAINERS.has(parent)) return [];
    return [`"${text}"`];
  }
  if (node.nodeType !== Node.ELEMENT_NODE) return [`?${node.nodeName}`];
  const el = node as Element;
  const name = el.localName.toLowerCase();
  const inner = Array.from(el.childNodes).flatMap((c) => shown(c, name));
  if (TEXT_BLOCKS.has(name) && inner.length > 0) {
    inner[0] = inner[0]!.replace(/^" /, '"');
    inner[inner.length - 1] = inner[inner.length - 1]!.replace(/ "$/, '"');
  }
  const kept = inner.filter((s) => s !== '""');
  if (name === 'tbody' && el.attributes.length === 0) return kept;
  const attributes = Array.from(el.attributes)
    .map((a) => `${a.name.toLowerCase()}=${a.value}`)
    .sort();
  return [`<${name} ${attributes.join(' ')}>`, ...kept, `</${name}>`];
}

function parseXml(source: string): Element | null {
  const doc = new DOMParser().parseFromString(`<qel-root>${source}</qel-root>`, 'application/xml');
  if (doc.getElementsByTagName('parsererror').length > 0) return null;
  return doc.documentElement;
}

// The first thing of `before` that `after` lost or changed, named for a person: "<span>",
// "style on <p>", or a few words of the text.
function firstLoss(before: Element, after: Element): string {
  const opening = (list: string[]) => list.filter((x) => /^<[^/]/.test(x));
  const a = shown(before, 'qel-root');
  const b = shown(after, 'qel-root');
  const left = opening(b);
  for (const tag of opening(a)) {
    const same = left.indexOf(tag);
    if (same >= 0) {
      left.splice(same, 1);
      continue;
    }
    const [, name, attributes] = /^<([^ >]+) ?(.*)>$/.exec(tag)!;
    const sameName = left.find((x) => x.startsWith(`<${name} `));
    if (sameName && attributes) {
      const kept = new Set(sameName.slice(name!.length + 2, -1).split(' ').map((x) => x.split('=')[0]));
      const attr = attributes.split(' ').map((x) => x.split('=')[0]).find((x) => !kept.has(x));
      if (attr) return `${attr} (<${name}>)`;
    }
    return `<${name}>`;
  }
  let i = 0;
  while (i < a.length && a[i] === b[i]) i++;
  const lost = a[i] ?? b[i] ?? '';
  const tag = /^<\/?([^ >]+)/.exec(lost);
  if (tag) return `<${tag[1]}>`;
  return lost.length > 32 ? `${lost.slice(0, 31)}…"` : lost;
}

export interface VisualBlocks {
  lead: string;
  blocks: Array<{ source: string; markup: string }>;
  separators: string[];
  trail: string;
}

export type VisualReading = { ok: true; blocks: VisualBlocks } | { ok: false; reason: string };

// Splits a text into its top-level elements and checks that each one comes back meaning the same.
export function readForVisual(source: string, schema = visualSchema()): VisualReading {
  const tokens = tokenize(source);
  const other = tokens.find((t) => t.kind === 'other');
  if (other) return { ok: false, reason: other.raw.startsWith('<!--') ? '<!-- -->' : other.raw.slice(0, 12) };
  if (source.trim() !== '' && parseXml(source) === null) return { ok: false, reason: 'XML' };
  const result: VisualBlocks = { lead: '', blocks: [], separators: [], trail: '' };
  let depth = 0;
  let start = 0;
  let gap = '';
  let offset = 0;
  for (const token of tokens) {
    const at = offset;
    offset += token.raw.length;
    if (depth === 0 && token.kind === 'text') {
      if (!isWhitespace(token.raw)) return { ok: false, reason: firstWords(token.raw) };
      gap = token.raw;
      continue;
    }
    if (depth === 0) {
      if (result.blocks.length === 0) result.lead = gap;
      else result.separators.push(gap);
      gap = '';
      start = at;
    }
    if (token.kind === 'open') depth++;
    if (token.kind === 'close') depth--;
    if (depth === 0 && token.kind !== 'text') {
      const piece = source.slice(start, offset);
      const doc = toDoc(piece, schema);
      const markup = toMarkup(doc);
      const before = parseXml(piece)!;
      const after = parseXml(markup);
      if (doc.childCount !== 1 || after === null || shown(before, 'qel-root').join('') !== shown(after, 'qel-root').join('')) {
        return { ok: false, reason: after ? firstLoss(before, after) : firstWords(piece) };
      }
      result.blocks.push({ source: piece, markup });
    }
  }
  if (result.blocks.length === 0) result.lead = '';
  result.trail = gap;
  if (result.blocks.length === 0 && source !== '' && !isWhitespace(source)) return { ok: false, reason: firstWords(source) };
  return { ok: true, blocks: result };
}

function firstWords(text: string): string {
  const t = text.trim();
  return `"${t.length > 30 ? `${t.slice(0, 30)}…` : t}"`;
}

// The document as markup, with the unchanged blocks at its start and end written as they stood.
export function writeBack(original: VisualBlocks, doc: ModelNode, source: string): string {
  const now = doc.content.content.map(block);
  const old = original.blocks;
  if (old.length === 0) {
    const onlyEmpty = now.length === 1 && now[0] === '<p></p>';
    return onlyEmpty ? source : now.join('');
  }
  let head = 0;
  while (head < old.length && head < now.length && old[head]!.markup === now[head]) head++;
  let tail = 0;
  while (tail < old.length - head && tail < now.length - head && old[old.length - 1 - tail]!.markup === now[now.length - 1 - tail]) tail++;
  if (head === old.length && head === now.length) return source;
  const seps = original.separators;
  const join = seps[0] ?? '';
  const sepAfter = (i: number) => seps[i] ?? join;
  const middle = now.slice(head, now.length - tail);
  const pieces: Array<{ text: string; sep: string }> = [
    ...old.slice(0, head).map((b, i) => ({ text: b.source, sep: sepAfter(i) })),
    ...middle.map((text, i) => ({ text, sep: i === middle.length - 1 && tail > 0 ? sepAfter(old.length - tail - 1) : join })),
    ...old.slice(old.length - tail).map((b, i) => ({ text: b.source, sep: sepAfter(old.length - tail + i) })),
  ];
  let out = original.lead;
  pieces.forEach((p, i) => {
    out += p.text;
    if (i < pieces.length - 1) out += p.sep;
  });
  return out + original.trail;
}
