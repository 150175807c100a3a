/*
 * Turns one product row into its translation with a single model call and sorts the ways it can
 * fail. Each failure puts an error that callers can test into texts and the detail into reason,
 * while retryable is set only when the call itself failed. Token counts are copied before the
 * status is checked, so an unusable answer still reports its cost.
 */
#include "product/row_translation.hpp"

#include <fmt/format.h>

#include "core/client_errors.hpp"
#include "product/product_description_service.hpp"
#include "product/translation_prompt.hpp"

namespace qel::product {
namespace {

// Status 0 stands for no answer at all. Other 4xx statuses would refuse the same request again.
bool retryableStatus(long status) { return status == 429 || status >= 500 || status == 0; }

}  // namespace

Task<RowTranslation> TranslateRow(const OpenAIClient& client, Lane& outgoing,
                                  std::string isoCode, model::ProductDescription source,
                                  const TranslationGuide& guide) {
  RowTranslation out;
  std::string prompt = BuildTranslationPrompt(isoCode, source, guide);
  // Kept in the coroutine frame like the prompt, so the lambda's references hold while the lane
  // thread runs.
  CallInfo info;
  // libcurl blocks its thread for the whole call (bounded by the client's time-outs), so the
  // call runs on a lane thread while the caller waits without one.
  auto response = co_await outgoing.run(
      [&client, &prompt, &info] { return client.CreateResponse(kTranslationModel, prompt, &info); });
  out.retryAfter = info.retryAfter;
  if (!response) {
    if (response.error().is(ErrServerBusy)) {
      out.retryable = true;
      out.reason = "the outgoing lane is full";
      out.texts = Fail(response.error());
      co_return out;
    }
    // A missing key fails the same way on every attempt, so it is not retryable whatever the
    // status.
    out.retryable = client.HasKey() && retryableStatus(info.status);
    out.reason = response.error().text();
    out.texts = Fail(wrap(response.error().text(), ErrOpenAIResponseFail));
    co_return out;
  }
  out.inputTokens = response->inputTokens;
  out.outputTokens = response->outputTokens;
  if (response->status != "completed") {
    out.reason = fmt::format("the answer is {}", response->status.empty() ? "without a status"
                                                                          : response->status);
    out.texts = Fail(ErrOpenAIResponseFail);
    co_return out;
  }
  out.texts = ApplyTranslation(OutputText(*response), std::move(source));
  if (!out.texts) out.reason = "a marked field is missing from the answer";
  co_return out;
}

}  // namespace qel::product
