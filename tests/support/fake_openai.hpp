// A local stand-in for the OpenAI Responses API on 127.0.0.1: POST /v1/responses answered with a
// response record (id, object "response", status, output[] of message items whose content[]
// holds "output_text" parts). Connections are served concurrently, each on its own thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qel::test {

class FakeOpenAI {
 public:
  static constexpr const char* kAPIKey = "sk-test-fake-openai-key";

  struct Recorded {
    std::string method;
    std::string target;
    std::string authorization;
    std::string organization;  // OpenAI-Organization
    std::string project;       // OpenAI-Project
    std::string contentType;
    std::string body;
  };
  struct Answer {
    int status = 200;
    std::string body;
    std::string retryAfter;  // sent as Retry-After when not empty (429s and 503s)
  };
  using Answerer = std::function<Answer(const Recorded&)>;

  // Without an answerer it translates: every marker block of the prompt comes back with
  // "[<iso code>] " before its text, in one output_text part, and the answer's usage counts a
  // token per 4 bytes of the prompt and of the output.
  FakeOpenAI();
  ~FakeOpenAI();
  FakeOpenAI(const FakeOpenAI&) = delete;
  FakeOpenAI& operator=(const FakeOpenAI&) = delete;

  // "http://127.0.0.1:<port>/v1/", the value for OPENAI_BASE_URL.
  std::string baseURL() const;

  void SetAnswerer(Answerer answerer);
  // A fixed answer for every request.
  void SetAnswer(int status, std::string body);
  void SetDelay(std::chrono::milliseconds delay);
  // A model that never answers: from now on every request is recorded and then held unanswered
  // until Release (or until the fake goes away, when its connection is closed).
  void Hold();
  // Answers the held requests, and those that come later, as usual.
  void Release();
  // Waits until `count` requests have arrived in all; false on time-out.
  bool WaitForRequests(size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // The bearer key that is accepted; other keys get OpenAI's 401 answer.
  void SetAPIKey(std::string key);

  std::vector<Recorded> requests() const;
  // The "input" member of the last request's JSON body ("" when none).
  std::string lastInput() const;

  // A response record with that status and output: each inner list is one message item, each
  // string one output_text part.
  static std::string ResponseBody(const std::string& status,
                                  const std::vector<std::vector<std::string>>& items);
  // The same with usage.input_tokens and usage.output_tokens as the real API reports them.
  static std::string ResponseBody(const std::string& status,
                                  const std::vector<std::vector<std::string>>& items,
                                  std::uint64_t inputTokens, std::uint64_t outputTokens);
  // The echo translation of a prompt described above.
  static std::string EchoTranslation(const std::string& prompt);

 private:
  struct Impl;
  Impl* impl_;
};

// Releases the fake's held requests when it goes: declared after a test's open calls, it lets
// them finish before they are waited for, also when the test ends early.
struct ReleaseAtExit {
  FakeOpenAI& fake;
  ~ReleaseAtExit() { fake.Release(); }
};

}  // namespace qel::test
