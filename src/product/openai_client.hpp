// A small client for the OpenAI Responses API: one operation, create a response from a model name
// and a plain-text input, over libcurl. Safe for concurrent use (one easy handle per call).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/environment.hpp"
#include "core/result.hpp"

namespace qel::product {

inline constexpr std::string_view kDefaultOpenAIBaseURL = "https://api.openai.com/v1/";
inline constexpr std::chrono::milliseconds kDefaultOpenAITimeout{120'000};

// Where the client settings come from; tests pass their own.
using EnvLookup = config::EnvLookup;
EnvLookup ProcessEnv();

struct OpenAISettings {
  std::string APIKey;  // a secret: never logged
  std::string BaseURL{kDefaultOpenAIBaseURL};
  std::string OrgID;
  std::string ProjectID;
  std::chrono::milliseconds Timeout = kDefaultOpenAITimeout;
};

// OPENAI_API_KEY, OPENAI_BASE_URL, OPENAI_ORG_ID, OPENAI_PROJECT_ID and OPENAI_TIMEOUT (a
// duration such as "90s" or "2m"; an unreadable value keeps the default with a warning).
OpenAISettings OpenAISettingsFromEnv(const EnvLookup& env);

// The parts of a response record the system reads.
struct ResponseContentPart {
  std::string type;
  std::string text;
};
struct ResponseOutputItem {
  std::string type;
  std::vector<ResponseContentPart> content;
};
struct ResponseRecord {
  std::string id;
  std::string status;
  std::vector<ResponseOutputItem> output;
  // usage.input_tokens and usage.output_tokens; 0 when the answer does not report them.
  std::uint64_t inputTokens = 0;
  std::uint64_t outputTokens = 0;
};

// How a call went on the wire, for callers that retry: the status (0 when no answer came) and
// the answer's Retry-After header.
struct CallInfo {
  long status = 0;
  std::string retryAfter;
};

// Decodes a response body; missing lists are empty, members of the wrong type are an error.
Result<ResponseRecord> DecodeResponse(std::string_view body);
// The text of every "output_text" part, item by item and part by part, with nothing between.
std::string OutputText(const ResponseRecord& r);

class OpenAIClient {
 public:
  explicit OpenAIClient(OpenAISettings settings);

  bool HasKey() const { return !settings_.APIKey.empty(); }
  const OpenAISettings& Settings() const { return settings_; }

  // POST {base}responses with {"model", "input"}. Fails without sending anything when no key is
  // set; fails on transport errors, non-2xx statuses, oversized or undecodable answers.
  // `info`, when given, receives the status and Retry-After whatever the outcome.
  Result<ResponseRecord> CreateResponse(std::string_view model, std::string_view input,
                                        CallInfo* info = nullptr) const;

 private:
  OpenAISettings settings_;
};

}  // namespace qel::product
