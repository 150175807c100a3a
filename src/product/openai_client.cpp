/*
 * Sends one request per call and turns the answer into a ResponseRecord. CreateResponse checks the
 * key and the header settings, builds headers and body, hands them to PerformHttp, checks the
 * status and passes the body to DecodeResponse; the first step that fails ends the call with an
 * error. The settings stay as the constructor took them, so calls share no state that changes.
 */
#include "product/openai_client.hpp"

#include <fmt/format.h>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/curl_http.hpp"

namespace qel::product {
namespace {

// A full answer with eight product texts is tens of kilobytes; far more is not a sane answer.
constexpr size_t kMaxAnswerBytes = 8 << 20;
constexpr std::chrono::milliseconds kConnectTimeout{10'000};

// Printable ASCII without line breaks: safe as a header value.
bool isHeaderValue(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) { return ch >= 0x20 && ch < 0x7f; });
}

}  // namespace

OpenAIClient::OpenAIClient(OpenAISettings settings) : settings_(std::move(settings)) {}

Result<ResponseRecord> OpenAIClient::CreateResponse(std::string_view model,
                                                    std::string_view input,
                                                    CallInfo* info) const {
  if (!HasKey()) return Fail(Error("openai: no API key configured"));
  // A line break in a setting would start a header of its own. An empty string passes the check,
  // so unset IDs get through and their headers are left out below.
  if (!isHeaderValue(settings_.APIKey) || !isHeaderValue(settings_.OrgID) ||
      !isHeaderValue(settings_.ProjectID)) {
    return Fail(Error("openai: a header setting holds characters not allowed in a header"));
  }
  std::vector<std::string> headers{"Content-Type: application/json", "Accept: application/json",
                                   "Authorization: Bearer " + settings_.APIKey};
  if (!settings_.OrgID.empty()) headers.push_back("OpenAI-Organization: " + settings_.OrgID);
  if (!settings_.ProjectID.empty()) headers.push_back("OpenAI-Project: " + settings_.ProjectID);
  std::string body = boost::json::serialize(boost::json::object{{"model", model}, {"input", input}});
  // The parts are joined as they stand, so BaseURL needs its closing slash.
  std::string url = settings_.BaseURL + "responses";
  // A Timeout of 5 s also cuts the connect limit to 5 s; the default of 120 s leaves it at 10 s.
  auto answer = PerformHttp({.url = url,
                             .headers = std::move(headers),
                             .postBody = &body,
                             .connectTimeout = std::min(kConnectTimeout, settings_.Timeout),
                             .totalTimeout = settings_.Timeout,
                             .maxAnswerBytes = kMaxAnswerBytes,
                             .target = "openai"});
  if (!answer) return Fail(wrap("openai", answer.error()));
  // Filled before the status check, so a 429 still hands its Retry-After to the caller. When no
  // answer came, the caller's CallInfo stays as it was.
  if (info != nullptr) *info = CallInfo{.status = answer->status, .retryAfter = answer->retryAfter};
  if (answer->status < 200 || answer->status > 299) {
    return Fail(Error(fmt::format("openai: status {}", answer->status)));
  }
  return DecodeResponse(answer->body);
}

}  // namespace qel::product
