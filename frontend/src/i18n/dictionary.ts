// The UI texts of one language from the server's Frontend scope. A key is "component.key";
// a text missing in that language comes from the default language, and only then shows its key.
import { reactive } from 'vue';
import type { TranslationTree } from '../api/types';
import { FRONTEND_SCOPE } from '../api/endpoints';

type Components = Record<string, Record<string, string>>;

const dictionary = reactive<{ components: Components; fallback: Components }>({
  components: {},
  fallback: {},
});

function componentsOf(tree: TranslationTree | undefined, langId: number): Components {
  return tree?.[String(langId)]?.[FRONTEND_SCOPE] ?? {};
}

export function setDictionary(tree: TranslationTree | undefined, langId: number): void {
  dictionary.components = componentsOf(tree, langId);
}

// The default language's texts, for the keys the chosen language has no text for.
export function setFallbackDictionary(tree: TranslationTree | undefined, langId: number): void {
  dictionary.fallback = componentsOf(tree, langId);
}

export function t(key: string, params: Record<string, string | number> = {}): string {
  const dot = key.indexOf('.');
  const component = dot < 0 ? 'fe' : key.slice(0, dot);
  const name = dot < 0 ? key : key.slice(dot + 1);
  const text = dictionary.components[component]?.[name] ?? dictionary.fallback[component]?.[name];
  if (text === undefined) return key;
  return text.replace(/\{(\w+)\}/g, (whole, p: string) => (p in params ? String(params[p]) : whole));
}
