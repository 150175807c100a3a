/*
 * Builds a mail text's translation row in memory, with scope and component fixed and nothing
 * stored.
 */
#include "support/email_rows.hpp"

#include <utility>

namespace qel::test {

model::Translation EmailRow(std::uint64_t lang, std::string key, std::string text) {
  model::Translation t;
  t.LangID = lang;
  t.Key = std::move(key);
  t.Data = std::move(text);
  t.Scope.Name = "Backend";
  t.Component.Name = "email";
  return t;
}

}  // namespace qel::test
