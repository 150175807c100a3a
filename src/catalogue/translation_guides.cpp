/*
 * Builds a translation guide from two reads in turn, the pair's glossary terms and then the target
 * language's style; the first failed read returns its error and no guide.
 */
#include "catalogue/translation_guides.hpp"

#include "catalogue/language_styles.hpp"

namespace qel::catalogue {

Task<Result<product::TranslationGuide>> LoadTranslationGuide(db::Pool& db, const TermPair& pair) {
  Glossary glossary(db);
  LanguageStyles styles(db);
  product::TranslationGuide guide;
  QEL_CO_TRY(guide.terms, co_await glossary.Terms(pair));
  QEL_CO_TRY(LanguageStyle style, co_await styles.Get(pair.targetLangID));
  guide.formality = std::move(style.formality);
  guide.styleNote = std::move(style.note);
  co_return guide;
}

}  // namespace qel::catalogue
