import { describe, expect, it } from 'vitest';
import { collapseBetweenTags, formatMarkup } from '../lib/markup-format';
import { problemLine } from '../lib/markup-line';
import { checkMarkup } from '../lib/markup-check';
import { tokenize } from '../lib/markup-tokens';
import { readForVisual, toDoc, toMarkup, writeBack } from './visual-markup';

// What a browser builds from the markup, as a string: formatting must not change it.
function dom(markup: string): string {
  const doc = new DOMParser().parseFromString(`<r>${markup}</r>`, 'application/xml');
  const walk = (n: Node): string =>
    n.nodeType === Node.TEXT_NODE
      ? /^[ \t\r\n]+$/.test(n.nodeValue!) && n.parentNode?.nodeName !== 'pre' ? '' : JSON.stringify(n.nodeValue)
      : `<${n.nodeName}${Array.from((n as Element).attributes ?? []).map((a) => ` ${a.name}="${a.value}"`).join('')}>${Array.from(n.childNodes).map(walk).join('')}</${n.nodeName}>`;
  return walk(doc.documentElement);
}

describe('tokenize', () => {
  it('keeps every byte, with quoted ">" inside attributes and comments as one token', () => {
    const text = '<p title="a > b">x<br />y</p>\n<!-- <p> -->&amp;<?pi x?>';
    const tokens = tokenize(text);
    expect(tokens.map((t) => t.raw).join('')).toBe(text);
    expect(tokens.map((t) => t.kind)).toEqual(['open', 'text', 'empty', 'text', 'close', 'text', 'other', 'text', 'other']);
  });
});

describe('format', () => {
  const cases = [
    '<h2>Title</h2><p>One <strong>two</strong> <em>three</em></p><ul><li>a</li><li>b<ul><li>c</li></ul></li></ul>',
    '<table><tbody><tr><th>Size</th><td>20 cm</td></tr><tr><td colspan="2">x</td></tr></tbody></table>',
    '<p>line one<br />  line two</p>   \n\n  <p>kept  spaces   inside</p>',
    '<div><pre>  code\n    <b>indented</b>\n</pre><p>after</p></div>',
    '<div style="white-space: pre"><p>a</p>   <p>b</p></div><p>c</p>',
    '<p>text <a href="https://x.example/">link</a> <span>inline gap</span></p>',
    '  <p>leading and trailing whitespace</p>  ',
  ];
  it.each(cases)('changes only whitespace between block tags: %s', (text) => {
    const formatted = formatMarkup(text);
    expect(collapseBetweenTags(formatted)).toBe(collapseBetweenTags(text));
    expect(dom(formatted)).toBe(dom(text));
    expect(formatMarkup(formatted)).toBe(formatted);
    // Every text with letters in it keeps each byte.
    const words = (s: string) => tokenize(s).filter((t) => t.kind === 'text' && /\S/.test(t.raw)).map((t) => t.raw);
    expect(words(formatted)).toEqual(words(text));
  });

  it('indents by depth and leaves <pre> and inline gaps as they were', () => {
    expect(formatMarkup('<ul><li>a</li><li>b</li></ul><pre>  x\n<b>y</b> </pre><p><b>a</b> <i>b</i></p>')).toBe(
      '<ul>\n  <li>a</li>\n  <li>b</li>\n</ul>\n<pre>  x\n<b>y</b> </pre>\n<p><b>a</b> <i>b</i></p>',
    );
  });
});

describe('markup problem line', () => {
  it.each([
    ['<p>a</p>\n<p>b\n<script>x</script></p>', 3],
    ['<p>a</p>\n<p onclick="x">b</p>', 2],
    ['<p><a href="https://ok.example/">ok</a></p>\n\n<p><a href="javascript:x">bad</a></p>', 3],
    ['<p style="color: red">a</p>\n<p style="position: fixed">b</p>', 2],
    ['<p>a</p>\n<p>b</div>', 2],
  ])('%s is marked on line %i', (text, line) => {
    const problem = checkMarkup(text);
    expect(problem).not.toBeNull();
    expect(problemLine(text, problem!)).toBe(line);
  });
});

describe('visual editor markup', () => {
  it.each([
    '<h2>Title</h2><p>One <strong>two</strong> <em>three</em> <b>b</b> <i>i</i></p>',
    '<p>line<br />break</p><ul><li>a</li><li>b<ul><li>c</li></ul></li></ul><ol start="3"><li>x</li></ol>',
    '<p><a href="https://shop.example/a?b=1&amp;c=2" title="T">link</a> &amp; &lt;tag&gt;</p>',
    '<table><tbody><tr><th>Size</th><td>20 cm</td></tr><tr><td colspan="2">wide</td></tr></tbody></table>',
    '<p>Zażółć gęślą jaźń</p><hr /><blockquote><p>quoted</p></blockquote>',
  ])('writes back what it read: %s', (text) => {
    const reading = readForVisual(text);
    expect(reading).toMatchObject({ ok: true });
    expect(toMarkup(toDoc(text))).toBe(text);
    expect(checkMarkup(toMarkup(toDoc(text)))).toBeNull();
  });

  it.each([
    ['<p class="lead">x</p>', 'class (<p>)'],
    ['<p>a <span>b</span></p>', '<span>'],
    ['<p>a</p><!-- note -->', '<!-- -->'],
    ['<div><p>a</p></div>', '<div>'],
    ['<p style="color: red">a</p>', 'style (<p>)'],
    ['loose text <b>x</b>', '"loose text"'],
    ['<pre>  a</pre>', '<pre>'],
    ['<p><img src="a.png" alt="" /></p>', '<img>'],
    ['<p>a</p><br /><p>b</p>', '<br>'],
  ])('names what it cannot keep in %s', (text, reason) => {
    expect(readForVisual(text)).toEqual({ ok: false, reason });
  });

  it('keeps the bytes of unchanged blocks and their separators, and writes new ones in the same way', () => {
    const text = '\n<h2>Title</h2>\n\n<p>First\n  paragraph.</p>\n<p>Second.</p>\n<ul>\n  <li>a</li>\n</ul>\n';
    const reading = readForVisual(text);
    if (!reading.ok) throw new Error(reading.reason);
    expect(writeBack(reading.blocks, toDoc(text), text)).toBe(text);

    const changed = toDoc(text.replace('Second.', 'Second, changed.'));
    expect(writeBack(reading.blocks, changed, text)).toBe(text.replace('Second.', 'Second, changed.'));

    const added = toDoc(text.replace('<p>Second.</p>', '<p>Second.</p><p>Third.</p>'));
    expect(writeBack(reading.blocks, added, text)).toBe(text.replace('<p>Second.</p>', '<p>Second.</p>\n<p>Third.</p>'));

    const removed = toDoc(text.replace('<p>Second.</p>\n', ''));
    expect(writeBack(reading.blocks, removed, text)).toBe(text.replace('<p>Second.</p>\n', ''));
  });

  it('leaves an empty text empty until something is written', () => {
    const reading = readForVisual('');
    if (!reading.ok) throw new Error(reading.reason);
    expect(writeBack(reading.blocks, toDoc(''), '')).toBe('');
    expect(writeBack(reading.blocks, toDoc('<p>new</p>'), '')).toBe('<p>new</p>');
  });
});
