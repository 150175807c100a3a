// Which languages a product has a text in, from the search answers' lang_ids: the editor opens a
// missing language as a place to start and never reads a row that is not there.
import { searchProducts, type ProductKey } from '../api/endpoints';
import type { ProductSearchMatch } from '../api/types';

const known = new Map<string, number[]>();
const keyOf = (productID: number, shopID: number) => `${productID}:${shopID}`;

export function rememberLanguages(matches: readonly ProductSearchMatch[]): void {
  for (const m of matches) known.set(keyOf(m.product_id, m.shop_id), [...m.lang_ids]);
}

// After a save in a language that had no text, the product has one.
export function noteLanguageWritten(k: ProductKey, langID: number): void {
  const list = known.get(keyOf(k.productID, k.productShopID));
  if (list && !list.includes(langID)) list.push(langID);
}

// The product's languages: remembered from a search, or asked by its id in each language at
// once (the id finds the product only in a language it has); null when no language has it.
export async function languagesOf(k: ProductKey, langIDs: readonly number[]): Promise<number[] | null> {
  const cached = known.get(keyOf(k.productID, k.productShopID));
  if (cached) return cached;
  const signal = new AbortController().signal;
  const answers = await Promise.all(
    langIDs.map((lang) =>
      searchProducts({ q: String(k.productID), productShopID: k.productShopID, productLangID: lang, limit: 1, offset: 0 }, signal),
    ),
  );
  for (const res of answers) {
    const match = res.matches.find((m) => m.product_id === k.productID && m.shop_id === k.productShopID);
    if (match) {
      rememberLanguages([match]);
      return [...match.lang_ids];
    }
  }
  return null;
}
