// One model call for the texts of one product row: the prompt, the call on the outgoing lane,
// the status check and the cutting out of the eight texts. Shared by the one-product
// translation and the workers of bulk jobs, which also read how the call failed (to retry it)
// and what it cost.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/client_errors.hpp"
#include "core/lane.hpp"
#include "core/result.hpp"
#include "core/task.hpp"
#include "model/product_description.hpp"
#include "product/openai_client.hpp"
#include "product/translation_guide.hpp"

namespace qel::product {

struct RowTranslation {
  // The source row with its eight texts translated, or ErrServerBusy (lane full),
  // ErrOpenAIResponseFail (no answer, an error status, an answer not "completed") or
  // ErrOpenAIBadOutput (a marked field missing).
  Result<model::ProductDescription> texts{Fail(ErrOpenAIResponseFail)};
  // Worth asking again: 429, 5xx, no answer at all (time-out, connection), lane full.
  bool retryable = false;
  std::string retryAfter;  // the answer's Retry-After header, "" when none
  std::string reason;      // a short reason for the logs and a job item's error
  std::uint64_t inputTokens = 0;
  std::uint64_t outputTokens = 0;
};

// `client`, `outgoing` and `guide` must outlive the call; awaited in the caller's expression.
Task<RowTranslation> TranslateRow(const OpenAIClient& client, Lane& outgoing,
                                  std::string isoCode, model::ProductDescription source,
                                  const TranslationGuide& guide);

}  // namespace qel::product
