/*
 * Carries entity tags between HTTP headers and the product service. A write takes its condition
 * from IfMatchPrecondition, the service applies it, and RespondSaveOutcome turns the outcome into
 * an answer; a read goes through RespondTexts alone.
 */
#include "api/product_conditional.hpp"

#include <string>

#include "api/response.hpp"
#include "core/client_errors.hpp"
#include "http/entity_tag.hpp"
#include "product/texts_tag.hpp"

namespace qel::api {
namespace {

// The texts change under the client's feet, so a cached copy is always revalidated.
void setTagHeaders(http::Context& c, const std::string& tag) {
  c.setHeader("ETag", tag);
  c.setHeader("Cache-Control", "private, no-cache");
}

}  // namespace

product::Precondition IfMatchPrecondition(const http::Context& c) {
  std::string_view header = c.header("If-Match");
  if (header.empty()) return {};
  // Keeps its own copy of the header, so the function does not depend on the string_view when it
  // is called later.
  return [expected = std::string(header)](std::string_view current) {
    return http::IfMatchHolds(expected, current);
  };
}

Result<void> RespondTexts(http::Context& c, const model::ProductDescription& p) {
  std::string tag = product::ProductTextsTag(p);
  // Set before the comparison, so the 304 carries the tag too.
  setTagHeaders(c, tag);
  if (http::IfNoneMatchNames(c.header("If-None-Match"), tag)) {
    c.status(304);
    c.send("");
    return {};
  }
  c.json(200, model::ToJson(p));
  return {};
}

Result<void> RespondSaveOutcome(http::Context& c, const product::SaveOutcome& outcome) {
  if (outcome.saved) {
    setTagHeaders(c, outcome.tag);
    return RespondMessage(c, 200, "product_description.successfully_updated_fields");
  }
  // Must precede the lines below, which dereference `current`.
  if (!outcome.current) return Fail(ErrPreconditionFailed);
  setTagHeaders(c, outcome.tag);
  c.json(412, model::ToJson(*outcome.current));
  return {};
}

}  // namespace qel::api
