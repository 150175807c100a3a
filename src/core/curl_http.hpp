// Outgoing traffic over libcurl: the once-per-process initialisation, owned handles, and one
// HTTP(S) request with time-outs and a cap on the answer (Google, OpenAI; SMTP uses the handles).
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace qel {

// curl_global_init is not safe to race with other curl calls; every user calls this first.
void CurlGlobalInit();

struct CurlEasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// Appends one line to a header (or recipient) list; fails only when out of memory.
Result<void> CurlAppend(CurlSlist& list, const std::string& line);

// Runs one prepared transfer to its end, like curl_easy_perform. On a lane thread it is driven
// through a multi handle that the lane's abort wakes: an abandoned call ends at once with
// CURLE_ABORTED_BY_CALLBACK, however long the other side keeps silent.
CURLcode PerformCurl(CURL* easy);

// A duration as curl's long milliseconds, without overflow.
long CurlMillis(std::chrono::milliseconds d);

struct HttpRequest {
  std::string_view url;
  std::vector<std::string> headers;       // "Name: value" lines
  const std::string* postBody = nullptr;  // set: POSTed as is
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds totalTimeout{30'000};
  std::size_t maxAnswerBytes = 1 << 20;
  std::string_view target = "other";  // the fixed name the metrics count the call under
};

struct HttpAnswer {
  long status = 0;
  std::string body;
  std::string retryAfter;  // the Retry-After header as sent (cut short), "" when none
};

// One request over http or https, redirects not followed. Fails on transport errors and on
// answers larger than the cap ("answer too large"); any status is an answer. It blocks the
// calling thread for the whole exchange: never call it on an I/O thread (run it on a lane).
Result<HttpAnswer> PerformHttp(const HttpRequest& req);

}  // namespace qel
