// Entity tags on the product routes: ETag on every answer that carries a row's texts,
// If-None-Match on the read (304) and If-Match on the writes (412 with the current texts).
#pragma once

#include "core/result.hpp"
#include "http/context.hpp"
#include "model/product_description.hpp"
#include "product/text_write.hpp"

namespace qel::api {

// The condition of a write from If-Match; an empty function when the request has none.
product::Precondition IfMatchPrecondition(const http::Context& c);

// 200 with the texts and their ETag, or 304 with only the ETag when If-None-Match names it.
Result<void> RespondTexts(http::Context& c, const model::ProductDescription& p);

// Saved: 200 {"message"} and the new ETag. Not saved: 412 with the current texts and their
// ETag, or fails with ErrPreconditionFailed (412 {"error"}) when the row does not exist.
Result<void> RespondSaveOutcome(http::Context& c, const product::SaveOutcome& outcome);

}  // namespace qel::api
