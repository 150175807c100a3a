import { describe, expect, it } from 'vitest';
import { checkMarkup, isSafeLink } from './markup-check';
import { codePointCount, measure, utf8ByteCount } from './text-length';
import { wordDiff } from './word-diff';
import { compilePasswordRule, passwordAllowed } from './password-rule';
import { changedFields, type Texts } from './product-fields';

describe('markup check', () => {
  it.each([
    ['<p>one</p><p>two</p>', null],
    ['text around <strong>bold</strong> text', null],
    ['<p>a &amp; b &#x263A; &#9731;</p>', null],
    ['<a href="https://shop.example/x">x</a><a href="/rel">r</a><a href="#top">t</a>', null],
    ['<a href="mailto:a@b.c">m</a><a href="tel:+48123">t</a><img src="img/a.png" alt=""/>', null],
    ['<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE html><p>with a prolog</p>', null],
    ['<!-- note --><p><![CDATA[a < b]]></p><?pi data?>', null],
  ])('accepts %s', (text, expected) => {
    expect(checkMarkup(text)).toEqual(expected);
  });

  it.each([
    ['<p>unclosed', 'malformed'],
    ['<p>bad</P>', 'malformed'],
    ['<br>', 'malformed'],
    ['<p class=x>unquoted</p>', 'malformed'],
    ['<p>&nbsp;</p>', 'malformed'],
    ['</qel-root><p>escape</p><qel-root>', 'malformed'],
    ['just text', 'no_element'],
    ['', 'no_element'],
  ])('refuses %s as %s', (text, kind) => {
    expect(checkMarkup(text)?.kind).toBe(kind);
  });

  it.each([
    ['<script>alert(1)</script>', 'forbidden_element', 'script'],
    ['<p><STYLE>p{}</STYLE></p>', 'forbidden_element', 'style'],
    ['<div><iframe src="https://x"/></div>', 'forbidden_element', 'iframe'],
    ['<svg xmlns="http://www.w3.org/2000/svg"><g/></svg>', 'forbidden_element', 'svg'],
    ['<form action="/x"/>', 'forbidden_element', 'form'],
    ['<p onclick="x()">a</p>', 'forbidden_attribute', 'onclick'],
    ['<img OnError="x()" src="a.png"/>', 'forbidden_attribute', 'onerror'],
    ['<p srcdoc="x">a</p>', 'forbidden_attribute', 'srcdoc'],
    ['<a href="javascript:alert(1)">x</a>', 'unsafe_link', 'href'],
    ['<a href=" JaVa&#x09;Script:alert(1)">x</a>', 'unsafe_link', 'href'],
    ['<img src="data:image/png;base64,AA"/>', 'unsafe_link', 'src'],
    ['<img srcset="a.png 1x, vbscript:x 2x"/>', 'unsafe_link', 'srcset'],
    ['<p><button formaction="https://evil.example/">x</button></p>', 'forbidden_element', 'button'],
    ['<p><input form="checkout" value="1"/></p>', 'forbidden_element', 'input'],
    ['<fieldset><legend>x</legend></fieldset>', 'forbidden_element', 'fieldset'],
    ['<p form="checkout">x</p>', 'forbidden_attribute', 'form'],
    ['<a href="/x" formtarget="_top">x</a>', 'forbidden_attribute', 'formtarget'],
    ['<label for="email">x</label>', 'forbidden_attribute', 'for'],
    ['<p id="config">x</p>', 'forbidden_attribute', 'id'],
    ['<img name="cookie" src="/a.png"/>', 'forbidden_attribute', 'name'],
    ['<a href="https://e.example/" style="position:fixed;inset:0;opacity:0">x</a>', 'forbidden_style',
      'position:fixed'],
    ['<p style="color: red; opacity: 0">x</p>', 'forbidden_style', 'opacity: 0'],
    ['<p style="margin-top: -9999px">x</p>', 'forbidden_style', 'margin-top: -9999px'],
    ['<p style="width: 100vw">x</p>', 'forbidden_style', 'width: 100vw'],
    ['<p style="color: transparent">x</p>', 'forbidden_style', 'color: transparent'],
    ['<p style="color: rgba(0, 0, 0, 0)">x</p>', 'forbidden_style', 'color: rgba(0, 0, 0, 0)'],
    ['<p style="color: red !important">x</p>', 'forbidden_style', 'color: red !important'],
    ['<p style="color: var(--x)">x</p>', 'forbidden_style', 'color: var(--x)'],
  ])('refuses unsafe %s', (text, kind, name) => {
    expect(checkMarkup(text)).toEqual({ kind, name });
  });

  it.each([
    '<p style="color: #a00; background-color: rgb(255, 240, 240); font-family: \'Noto Sans\', serif; font-size: 1.2em">x</p>',
    '<div style="margin: 0 auto; padding: 4px 8px; border: 1px solid #ccc; width: 50%;">x</div>',
    '<ul style="list-style-type: square"><li style="font: italic 12px/1.4 serif">x</li></ul>',
    '<p style="color: hsl(120deg, 50%, 30%)"><label>a</label></p>',
  ])('keeps the styles that stay in their box: %s', (text) => {
    expect(checkMarkup(text)).toBeNull();
  });

  it('treats links without a scheme as relative', () => {
    expect(isSafeLink('a/b:c')).toBe(true);
    expect(isSafeLink('?q=a:b')).toBe(true);
    expect(isSafeLink('HTTPS://x')).toBe(true);
    expect(isSafeLink('file:///etc/passwd')).toBe(false);
  });
});

describe('text length', () => {
  it('counts code points and UTF-8 bytes, not UTF-16 units', () => {
    const text = 'zażółć 😀';
    expect(text.length).toBe(9);
    expect(codePointCount(text)).toBe(8);
    expect(utf8ByteCount(text)).toBe(15);
  });
  it('is over the limit only past it', () => {
    expect(measure('😀'.repeat(128), { kind: 'chars', max: 128 })).toEqual({ used: 128, over: false });
    expect(measure('😀'.repeat(129), { kind: 'chars', max: 128 }).over).toBe(true);
    expect(measure('ó'.repeat(32768), { kind: 'bytes', max: 65535 }).over).toBe(true);
  });
});

describe('word diff', () => {
  const join = (parts: { kind: string; text: string }[], keep: string) =>
    parts.filter((p) => p.kind === 'same' || p.kind === keep).map((p) => p.text).join('');
  it.each([
    ['the red mug', 'the blue mug'],
    ['', 'new text'],
    ['old text', ''],
    ['a b c d', 'a c d e'],
    ['same', 'same'],
  ])('rebuilds both sides of %s → %s', (before, after) => {
    const parts = wordDiff(before, after);
    expect(join(parts, 'removed')).toBe(before);
    expect(join(parts, 'added')).toBe(after);
  });
  it('marks only the changed word', () => {
    expect(wordDiff('the red mug', 'the blue mug')).toEqual([
      { kind: 'same', text: 'the ' },
      { kind: 'removed', text: 'red' },
      { kind: 'added', text: 'blue' },
      { kind: 'same', text: ' mug' },
    ]);
  });
  it('keeps tags apart from the words they enclose', () => {
    expect(wordDiff('<h2>Linen tablecloth</h2><p>A cloth', '<h2>Linen tablecloth</h2><p>The cloth')).toEqual([
      { kind: 'same', text: '<h2>Linen tablecloth</h2><p>' },
      { kind: 'removed', text: 'A' },
      { kind: 'added', text: 'The' },
      { kind: 'same', text: ' cloth' },
    ]);
    expect(wordDiff('a < b <em>c</em>', 'a < b <strong>c</strong>')).toEqual([
      { kind: 'same', text: 'a < b ' },
      { kind: 'removed', text: '<em>' },
      { kind: 'added', text: '<strong>' },
      { kind: 'same', text: 'c' },
      { kind: 'removed', text: '</em>' },
      { kind: 'added', text: '</strong>' },
    ]);
  });
});

describe('password rule', () => {
  const rule = compilePasswordRule('^(?=.*[a-z])(?=.*[A-Z])(?=.*\\d).{10,}$');
  it('counts characters as the server does', () => {
    // Nine code points but ten UTF-16 units: without the u flag this would pass.
    expect(passwordAllowed(rule, 'Aa1😀xxxxx')).toBe(false);
    expect(passwordAllowed(rule, 'Aa1😀xxxxxx')).toBe(true);
    expect(passwordAllowed(rule, 'ĄąŁł1234567')).toBe(false); // no ASCII lower/upper letter
  });
  it('leaves an uncompilable pattern to the server', () => {
    expect(compilePasswordRule('(')).toBeNull();
    expect(passwordAllowed(null, 'x')).toBe(true);
  });
});

describe('changed fields', () => {
  it('sends only what differs', () => {
    const loaded = { name: 'a', description: '<p>x</p>', description_short: '', usage: '', meta_title: '',
      meta_description: '', available_now: '', available_later: '' } as Texts;
    expect(changedFields(loaded, { ...loaded })).toEqual({});
    expect(changedFields(loaded, { ...loaded, name: 'b', usage: '' })).toEqual({ name: 'b' });
  });
});
