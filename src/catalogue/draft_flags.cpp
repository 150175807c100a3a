/*
 * Runs the quality checks on a proposal and packs the resulting flags into the three values a
 * draft row keeps.
 */
#include "catalogue/draft_flags.hpp"

#include <algorithm>
#include <boost/json/serialize.hpp>

#include "quality/checks.hpp"

namespace qel::catalogue {

StoredFlags StoreFlags(const quality::Flags& flags) {
  StoredFlags out{.json = boost::json::serialize(quality::ToJson(flags)),
                  .flagged = !flags.empty()};
  // Walking kChecks rather than the flags names a check once however many flags it raised, in a
  // fixed order. No space follows the comma, because FIND_IN_SET in the draft list matches whole
  // entries.
  for (std::string_view check : quality::kChecks) {
    bool present = std::any_of(flags.begin(), flags.end(),
                               [&](const quality::Flag& f) { return f.check == check; });
    if (!present) continue;
    if (!out.checks.empty()) out.checks += ',';
    out.checks += check;
  }
  return out;
}

StoredFlags DraftFlags(const model::ProductDescription& source,
                       const model::ProductDescription& proposal,
                       const std::vector<product::GlossaryTerm>& terms) {
  return StoreFlags(quality::RunChecks(source, proposal, terms));
}

}  // namespace qel::catalogue
