/*
 * Names the text states and builds the SQL that works them out. The joins, their parameters and
 * the state expression meet in one query, so aliases and placeholder order must stay in step.
 */
#include "catalogue/text_state.hpp"

#include <array>
#include <utility>

#include "product/text_states.hpp"

namespace qel::catalogue {
namespace {

constexpr std::array<std::pair<TextState, std::string_view>, 4> kNames = {{
    {TextState::kMissing, "missing"},
    {TextState::kStale, "stale"},
    {TextState::kDraft, "draft"},
    {TextState::kCurrent, "current"},
}};

}  // namespace

std::string_view StateName(TextState s) {
  for (const auto& [state, name] : kNames) {
    if (state == s) return name;
  }
  // Reached only by a value without an entry in kNames, such as a newly added state.
  return "current";
}

std::optional<TextState> StateFromName(std::string_view name) {
  for (const auto& [state, n] : kNames) {
    if (n == name) return state;
  }
  return std::nullopt;
}

std::string TargetRowsFromSql() {
  // DISTINCT keeps a product with several pending drafts to one row.
  return "ps_product_lang s "
         "LEFT JOIN ps_product_lang t ON t.id_product = s.id_product AND t.id_shop = s.id_shop "
         "AND t.id_lang = ? "
         "LEFT JOIN qel_product_text_digest sd ON sd.id_shop = s.id_shop AND sd.id_lang = "
         "s.id_lang AND sd.id_product = s.id_product "
         "LEFT JOIN qel_product_text_basis b ON b.id_product = s.id_product AND "
         "b.id_shop = s.id_shop AND b.id_lang = ? AND b.source_lang = s.id_lang "
         "LEFT JOIN (SELECT DISTINCT id_product FROM qel_translation_drafts WHERE id_shop = ? AND "
         "id_lang = ? AND state = 'pending') dr ON dr.id_product = s.id_product "
         "WHERE s.id_shop = ? AND s.id_lang = ?";
}

std::vector<db::Param> TargetRowsParams(std::uint64_t shopID, std::uint64_t sourceLangID,
                                        std::uint64_t targetLangID) {
  // One value per placeholder, in text order: t and b take the target language, dr the shop and
  // the target, the WHERE condition the shop and the source.
  return db::Params(targetLangID, targetLangID, shopID, targetLangID, shopID, sourceLangID);
}

std::string StateSql() { return product::TextStateSql(); }

}  // namespace qel::catalogue
