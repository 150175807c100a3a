// The guide of a translation from one language into another in a shop: the pair's glossary
// and the target language's style, read for each model call and each check.
#pragma once

#include "catalogue/glossary.hpp"
#include "core/result.hpp"
#include "core/task.hpp"
#include "db/pool.hpp"
#include "product/translation_guide.hpp"

namespace qel::catalogue {

// `pair` must live until the call ends.
Task<Result<product::TranslationGuide>> LoadTranslationGuide(db::Pool& db, const TermPair& pair);

}  // namespace qel::catalogue
