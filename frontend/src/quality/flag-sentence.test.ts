// Each reason of a flag said in Polish and in English with the seeded texts, its values from the
// product set apart; a flag without a reason shows its check's title alone, never the English.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { createApp, nextTick } from 'vue';
import { setDictionary } from '../i18n/dictionary';
import FlagList from './FlagList.vue';
import { flagsOf, type FlagValue } from './flags';

// The quality texts of one language as db/seed.sql has them.
function seededQuality(langId: number): Record<string, string> {
  const seed = readFileSync(join(__dirname, '..', '..', '..', 'db', 'seed.sql'), 'utf8');
  const out: Record<string, string> = {};
  for (const m of seed.matchAll(/\((\d+), 'quality', '([a-z_]+)', '((?:[^']|'')*)'\)/g)) {
    if (Number(m[1]) === langId) out[m[2]!] = m[3]!.replace(/''/g, "'");
  }
  return out;
}

// The list as a person sees it: the text of each item and what is set apart in it.
async function rendered(langId: number, flags: unknown[]): Promise<Array<{ text: string; code: string[] }>> {
  setDictionary({ [String(langId)]: { Frontend: { quality: seededQuality(langId) } } }, langId);
  const root = document.createElement('div');
  const app = createApp(FlagList, { flags: flagsOf(flags), field: 'description' });
  app.mount(root);
  await nextTick();
  const items = [...root.querySelectorAll('li')].map((li) => ({
    text: li.textContent ?? '',
    code: [...li.querySelectorAll('code')].map((c) => c.textContent ?? ''),
  }));
  app.unmount();
  return items;
}

const flag = (check: string, reason: string, values: Record<string, FlagValue>) => ({ check, field: 'description', detail: 'English from the server', reason, values });

afterEach(() => setDictionary(undefined, 2));

describe('a flag said in the reader\'s language', () => {
  it.each([
    [flag('numbers', 'numbers_differ', { source: ['5', '50'], translation: ['5', '500'] }), ['5', '50', '5', '500'],
      'Numbers differ from the source: In the source: 5, 50; in the translation: 5, 500.',
      'Liczby inne niż w źródle: W źródle: 5, 50; w tłumaczeniu: 5, 500.'],
    [flag('links', 'links_differ', { source: ['/a', '/b'], translation: [] }), ['/a', '/b'],
      'Links differ from the source: In the source: /a, /b; in the translation: none.',
      'Linki inne niż w źródle: W źródle: /a, /b; w tłumaczeniu: brak.'],
    [flag('markup', 'markup_refused', {}), [],
      'Markup structure changed: The markup is not well-formed or not safe; a save refuses it.',
      'Zmieniona struktura znaczników: Znaczniki są niepoprawne lub niebezpieczne; zapis ich nie przyjmie.'],
    [flag('markup', 'structure_differs', { differences: 2, path: 'p[1]/b[1]' }), ['p[1]/b[1]'],
      'Markup structure changed: Differences from the source\'s structure: 2, the first at p[1]/b[1].',
      'Zmieniona struktura znaczników: Różnice w strukturze względem źródła: 2, pierwsza w miejscu p[1]/b[1].'],
    [flag('glossary', 'term_not_kept', { term: 'Lego' }), ['Lego'],
      'Glossary not followed: The term Lego must stay as written.',
      'Niezgodne z glosariuszem: Termin Lego ma pozostać bez zmian.'],
    [flag('glossary', 'term_not_translated', { term: 'kubek', target: 'mug' }), ['kubek', 'mug'],
      'Glossary not followed: The term kubek must be translated as mug.',
      'Niezgodne z glosariuszem: Termin kubek należy przetłumaczyć jako mug.'],
    [flag('length', 'over_search_length', { characters: 72, shown: 60 }), [],
      'Too long: 72 characters; search results show about 60.',
      'Za długie: Liczba znaków: 72; wyniki wyszukiwania pokazują około 60.'],
    [flag('length', 'near_column_limit', { used: 62259, limit: 65535, unit: 'bytes' }), [],
      'Too long: 62259 of the 65535 bytes the field can hold.',
      'Za długie: Wykorzystano 62259 z 65535 bajtów, które mieści pole.'],
    [flag('length', 'over_search_length_near_column_limit', { characters: 61, shown: 60, used: 181, limit: 128, unit: 'characters' }), [],
      'Too long: 61 characters; search results show about 60. 181 of the 128 characters the field can hold.',
      'Za długie: Liczba znaków: 61; wyniki wyszukiwania pokazują około 60. Wykorzystano 181 z 128 znaków, które mieści pole.'],
    [flag('untranslated', 'identical_to_source', { characters: 34 }), [],
      'Left untranslated: Identical to the source (34 characters).',
      'Nieprzetłumaczone: Tekst taki sam jak w źródle (liczba znaków: 34).'],
    [flag('empty', 'empty_where_source_has_text', {}), [],
      'Empty field: Empty, while the source has text.',
      'Puste pole: Pole jest puste, a w źródle jest tekst.'],
    [flag('truncated', 'much_shorter', { characters: 63, source_characters: 255 }), [],
      'Cut short: 63 characters against the source\'s 255.',
      'Tekst ucięty: Liczba znaków: 63, w źródle: 255.'],
    [flag('truncated', 'ends_inside_tag', {}), [],
      'Cut short: Ends inside a tag.',
      'Tekst ucięty: Tekst kończy się w środku znacznika.'],
    [flag('truncated', 'ends_inside_element', { element: 'p' }), ['p'],
      'Cut short: Ends inside the element p, which is never closed.',
      'Tekst ucięty: Tekst kończy się wewnątrz elementu p, który nie został zamknięty.'],
    [flag('truncated', 'ends_mid_sentence', {}), [],
      'Cut short: Ends in the middle of a sentence.',
      'Tekst ucięty: Tekst urywa się w połowie zdania.'],
  ])('%j', async (f, code, en, pl) => {
    expect(await rendered(2, [f])).toEqual([{ text: en, code }]);
    expect(await rendered(1, [f])).toEqual([{ text: pl, code }]);
  });

  it.each([
    // Stored before flags had reasons.
    [{ check: 'truncated', field: 'description', detail: 'ends in the middle of a sentence' }],
    // A reason of a newer server, a name an object has of itself, a value the sentence needs missing
    // or of the wrong shape.
    [flag('truncated', 'ends_in_a_poem', {})],
    [flag('truncated', 'constructor', {})],
    [flag('truncated', '__proto__', {})],
    [flag('truncated', 'ends_inside_element', {})],
    [flag('truncated', 'ends_inside_element', { element: { name: 'p' } } as unknown as Record<string, FlagValue>)],
    [{ ...flag('truncated', 'much_shorter', { characters: 63 }), values: { characters: 63, source_characters: Number.NaN } }],
    [{ ...flag('glossary', 'term_not_kept', {}), values: ['Lego'] }],
  ])('%j shows its check\'s title alone', async (f) => {
    expect(await rendered(2, [f])).toEqual([{ text: f.check === 'glossary' ? 'Glossary not followed' : 'Cut short', code: [] }]);
    expect(await rendered(1, [f])).toEqual([{ text: f.check === 'glossary' ? 'Niezgodne z glosariuszem' : 'Tekst ucięty', code: [] }]);
  });

  it('shows text from the product as text, never as markup', async () => {
    const [item] = await rendered(2, [flag('glossary', 'term_not_kept', { term: '<img src=x onerror=alert(1)>' })]);
    expect(item!.code).toEqual(['<img src=x onerror=alert(1)>']);
  });
});
