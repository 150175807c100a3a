/*
 * Performs one blocking HTTP exchange through libcurl and turns it into an answer or an error.
 * PerformHttp sets up an easy handle, runs it through PerformCurl, counts the outcome and then
 * reads status and Retry-After from the handle, which must therefore outlive the transfer.
 * PerformCurl uses curl's plain call unless the thread has a CallAbort; then a multi handle drives
 * the same transfer, so that another thread can wake the wait.
 */
#include "core/curl_http.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <mutex>
#include <optional>

#include "core/call_abort.hpp"
#include "core/io_thread.hpp"
#include "core/metrics.hpp"

namespace qel {
namespace {

struct CappedBody {
  std::string body;
  std::size_t maxBytes;
};

size_t collectBody(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<CappedBody*>(user);
  size_t n = size * count;
  // A total equal to the cap is still accepted. With a cap of 1,048,576 and 1,048,000 bytes held,
  // a chunk of 576 fits and one of 577 ends the transfer.
  if (out->body.size() + n > out->maxBytes) return 0;  // aborts the transfer with a write error
  out->body.append(data, n);
  return n;
}

struct CurlMultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

// The transfer's result once it has finished; nullopt while it runs.
std::optional<CURLcode> finished(CURLM* multi) {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg == CURLMSG_DONE) return msg->data.result;
  }
  return std::nullopt;
}

CURLcode performAbortable(CURL* easy, CallAbort& abort) {
  if (abort.aborted()) return CURLE_ABORTED_BY_CALLBACK;
  CurlMulti multi(curl_multi_init());
  if (!multi) return CURLE_OUT_OF_MEMORY;
  CURLM* m = multi.get();
  if (curl_multi_add_handle(m, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  {
    // Scoped so that it is unregistered before the multi handle is freed: abort() runs the
    // wake-ups under the mutex the destructor takes, so none can reach m after this block.
    CallAbort::Waiting waiting(abort, [m] { curl_multi_wakeup(m); });
    for (;;) {
      int running = 0;
      if (curl_multi_perform(m, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      // Looked at before the abort flag, so a transfer that has just finished keeps its real
      // result.
      if (std::optional<CURLcode> done = finished(m)) {
        result = *done;
        break;
      }
      if (running == 0) break;
      if (abort.aborted()) {
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      // The transfer's own time-outs still apply: curl shortens the wait to the next one.
      curl_multi_poll(m, nullptr, 0, 1000, nullptr);
    }
  }
  // The easy handle stays the caller's, who still reads the status from it; it has to leave the
  // multi handle before that is cleaned up.
  curl_multi_remove_handle(m, easy);
  return result;
}

}  // namespace

CURLcode PerformCurl(CURL* easy) {
  CallAbort* abort = CallAbort::OfThisThread();
  if (abort == nullptr) return curl_easy_perform(easy);
  return performAbortable(easy, *abort);
}

void CurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<void> CurlAppend(CurlSlist& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (next == nullptr) return Fail(Error("out of memory"));
  (void)list.release();  // `next` is the same list, grown
  // Without the release, reset would free the very list that next points to.
  list.reset(next);
  return {};
}

// Counts one finished transfer: "ok" (2xx), "http_error" (another status), "error" (no answer).
static void CountOutgoingHttp(std::string_view target, CURL* c, CURLcode rc) {
  long status = 0;
  if (rc == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  std::string_view result = rc != CURLE_OK                   ? "error"
                            : (status >= 200 && status < 300) ? "ok"
                                                              : "http_error";
  metrics::Metrics().CountOutgoing(target, result);
}

long CurlMillis(std::chrono::milliseconds d) {
  // -5 ms becomes 0, which curl takes as its default for connecting and as no limit for the whole
  // transfer.
  return static_cast<long>(std::clamp<std::int64_t>(d.count(), 0, LONG_MAX));
}

// A Retry-After value is a number of seconds or a date: anything longer is not one.
constexpr size_t kMaxRetryAfterBytes = 64;

Result<HttpAnswer> PerformHttp(const HttpRequest& req) {
  RefuseBlockingOnIoThread("PerformHttp");
  CurlGlobalInit();
  CurlEasy curl(curl_easy_init());
  if (!curl) return Fail(Error("curl_easy_init failed"));
  CurlSlist headers;
  for (const auto& h : req.headers) QEL_TRY_VOID(CurlAppend(headers, h));
  std::string url(req.url);
  CappedBody answer{.body = {}, .maxBytes = req.maxAnswerBytes};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, CurlMillis(req.connectTimeout));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, CurlMillis(req.totalTimeout));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (req.postBody != nullptr) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.postBody->c_str());
    // The explicit size lets a body with zero bytes inside go out whole; curl keeps only the
    // pointer, so the string must live until the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.postBody->size()));
  }
  CURLcode rc = PerformCurl(c);
  // Comes before the failure returns, so failed transfers are counted too; an answer over the cap
  // counts as "error".
  CountOutgoingHttp(req.target, c, rc);
  if (rc == CURLE_WRITE_ERROR) return Fail(Error("answer too large"));
  if (rc != CURLE_OK) return Fail(Error(fmt::format("request failed: {}", curl_easy_strerror(rc))));
  HttpAnswer out{.status = 0, .body = std::move(answer.body), .retryAfter = {}};
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  curl_header* retryAfter = nullptr;
  if (curl_easy_header(c, "Retry-After", 0, CURLH_HEADER, -1, &retryAfter) == CURLHE_OK &&
      retryAfter != nullptr && retryAfter->value != nullptr) {
    out.retryAfter = std::string(retryAfter->value).substr(0, kMaxRetryAfterBytes);
  }
  return out;
}

}  // namespace qel
