#include "product/openai_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>

namespace qel::product {
namespace {

// A full answer with eight product texts is tens of kilobytes; far more is not a sane answer.
constexpr size_t kMaxAnswerBytes = 8 << 20;
constexpr long kConnectTimeoutMs = 10'000;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

size_t collectBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  size_t n = size * count;
  if (body->size() + n > kMaxAnswerBytes) return 0;  // aborts the transfer with a write error
  body->append(data, n);
  return n;
}

// Printable ASCII without line breaks: safe as a header value.
bool isHeaderValue(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) { return ch >= 0x20 && ch < 0x7f; });
}

Result<void> appendHeader(std::unique_ptr<curl_slist, SlistDeleter>& list, const std::string& h) {
  curl_slist* next = curl_slist_append(list.get(), h.c_str());
  if (next == nullptr) return Fail(Error("out of memory"));
  (void)list.release();
  list.reset(next);
  return {};
}

long clampMs(std::chrono::milliseconds d) {
  return static_cast<long>(std::min<std::int64_t>(d.count(), LONG_MAX));
}

}  // namespace

OpenAIClient::OpenAIClient(OpenAISettings settings) : settings_(std::move(settings)) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<ResponseRecord> OpenAIClient::CreateResponse(std::string_view model,
                                                    std::string_view input) const {
  if (!HasKey()) return Fail(Error("openai: no API key configured"));
  if (!isHeaderValue(settings_.APIKey) || !isHeaderValue(settings_.OrgID) ||
      !isHeaderValue(settings_.ProjectID)) {
    return Fail(Error("openai: a header setting holds characters not allowed in a header"));
  }
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  QEL_TRY_VOID(appendHeader(headers, "Content-Type: application/json"));
  QEL_TRY_VOID(appendHeader(headers, "Accept: application/json"));
  QEL_TRY_VOID(appendHeader(headers, "Authorization: Bearer " + settings_.APIKey));
  if (!settings_.OrgID.empty()) {
    QEL_TRY_VOID(appendHeader(headers, "OpenAI-Organization: " + settings_.OrgID));
  }
  if (!settings_.ProjectID.empty()) {
    QEL_TRY_VOID(appendHeader(headers, "OpenAI-Project: " + settings_.ProjectID));
  }
  std::string body = boost::json::serialize(boost::json::object{{"model", model}, {"input", input}});
  std::string url = settings_.BaseURL + "responses";

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return Fail(Error("openai: curl_easy_init failed"));
  CURL* c = curl.get();
  std::string answer;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min(kConnectTimeoutMs, clampMs(settings_.Timeout)));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, clampMs(settings_.Timeout));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
  CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_WRITE_ERROR) return Fail(Error("openai: answer too large"));
  if (rc != CURLE_OK) {
    return Fail(Error(fmt::format("openai: request failed: {}", curl_easy_strerror(rc))));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return Fail(Error(fmt::format("openai: status {}", status)));
  return DecodeResponse(answer);
}

}  // namespace qel::product
