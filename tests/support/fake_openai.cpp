/*
 * Runs a small HTTP server on the loopback interface that answers like a text-generation endpoint,
 * for tests of the code that calls it. One thread accepts connections and hands each to its own
 * thread, which reads requests in a loop. A request is recorded first, then waits while a hold is
 * on, then sleeps for the set delay, and only then is answered. Tests change the answer, key,
 * delay and hold from their own thread, so that state is shared under one mutex. Without a custom
 * answerer the reply is built from the prompt itself.
 */
#include "support/fake_openai.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "support/loopback_listener.hpp"

namespace qel::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace json = boost::json;
using tcp = asio::ip::tcp;

// mu guards the hold, threads, sockets, answerer, delay, key and records; port is written before
// the accept thread starts and needs no lock. Sockets are kept so that the destructor can unblock
// reads on them.
struct FakeOpenAI::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread acceptThread;
  std::atomic<bool> stopping{false};
  unsigned short port = 0;

  mutable std::mutex mu;
  mutable std::condition_variable changed;  // a request arrived, or the hold ended
  bool holding = false;
  std::vector<std::thread> connections;
  std::vector<std::shared_ptr<tcp::socket>> sockets;
  Answerer answerer;
  std::chrono::milliseconds delay{0};
  std::string apiKey = kAPIKey;
  std::vector<Recorded> recorded;
  std::atomic<int> issued{0};

  void acceptLoop();
  void serve(std::shared_ptr<tcp::socket> socket);
  Answer answer(const Recorded& r);
};

namespace {

http::response<http::string_body> toResponse(const FakeOpenAI::Answer& a, unsigned version) {
  http::response<http::string_body> res{static_cast<http::status>(a.status), version};
  res.set(http::field::content_type, "application/json");
  if (!a.retryAfter.empty()) res.set(http::field::retry_after, a.retryAfter);
  res.body() = a.body;
  res.prepare_payload();
  return res;
}

// The error object sits under "error" with a null param; an empty code is sent as "", not as null.
FakeOpenAI::Answer openAIError(int status, const std::string& message, const std::string& type,
                               const std::string& code) {
  json::value v = {{"error",
                    {{"message", message}, {"type", type}, {"param", nullptr}, {"code", code}}}};
  return {status, json::serialize(v)};
}

// Returns "" for malformed JSON, a non-object, or an input that is absent or not a string, so the
// default answer turns all of these into a 400.
std::string inputOf(const std::string& body) {
  boost::system::error_code ec;
  json::value v = json::parse(body, ec);
  if (ec || !v.is_object()) return {};
  const json::value* input = v.get_object().if_contains("input");
  if (input == nullptr || !input->is_string()) return {};
  return std::string(input->get_string());
}

// This order is also the order of the sections in an echoed translation, whatever their order in
// the prompt.
constexpr const char* kMarkers[] = {
    "translation_of_product_description",         "translation_of_product_short_description",
    "translation_of_product_meta_description",    "translation_of_product_meta_title",
    "translation_of_product_name",                "translation_of_display_text_available_now",
    "translation_of_display_text_available_later", "translation_of_product_usage",
};

}  // namespace

// Checks path, then method, then key, so a wrong path gives 404 even with a bad key. A custom
// answerer sees only requests that pass all three.
FakeOpenAI::Answer FakeOpenAI::Impl::answer(const Recorded& r) {
  Answerer custom;
  std::string key;
  {
    // The answerer is copied and later run without the lock, so it may call methods that take the
    // mutex, such as requests(), without deadlocking.
    std::lock_guard lock(mu);
    custom = answerer;
    key = apiKey;
  }
  if (r.target != "/v1/responses") {
    return openAIError(404, "Invalid URL (" + r.method + " " + r.target + ")",
                       "invalid_request_error", "");
  }
  if (r.method != "POST") return openAIError(405, "Method not allowed", "invalid_request_error", "");
  if (r.authorization != "Bearer " + key) {
    return openAIError(401, "Incorrect API key provided.", "invalid_request_error",
                       "invalid_api_key");
  }
  if (custom) return custom(r);
  std::string input = inputOf(r.body);
  if (input.empty()) {
    return openAIError(400, "Missing required parameter: 'input'.", "invalid_request_error", "");
  }
  std::string output = EchoTranslation(input);
  // Token counts are a quarter of the byte lengths, rounded down: a 403-byte input reports 100.
  return {200, ResponseBody("completed", {{output}}, input.size() / 4, output.size() / 4)};
}

void FakeOpenAI::Impl::serve(std::shared_ptr<tcp::socket> socket) {
  // Lives across requests because a read may already have pulled in bytes of the next one on a
  // kept-alive connection.
  beast::flat_buffer buffer;
  for (;;) {
    beast::error_code ec;
    http::request<http::string_body> req;
    http::read(*socket, buffer, req, ec);
    if (ec) break;
    Recorded r{std::string(req.method_string()),
               std::string(req.target()),
               std::string(req[http::field::authorization]),
               std::string(req["OpenAI-Organization"]),
               std::string(req["OpenAI-Project"]),
               std::string(req[http::field::content_type]),
               req.body()};
    std::chrono::milliseconds wait;
    {
      std::unique_lock lock(mu);
      // Recorded before the hold, so WaitForRequests can see a request that is still unanswered.
      recorded.push_back(r);
      changed.notify_all();
      // Testing stopping as well lets the destructor join this thread while a hold is still on.
      changed.wait(lock, [&] { return !holding || stopping; });
      wait = delay;
    }
    if (stopping) break;
    if (wait.count() > 0) std::this_thread::sleep_for(wait);
    // The answer is chosen after the hold and delay, so SetAnswer called during a hold applies to
    // the held request.
    auto res = toResponse(answer(r), req.version());
    res.keep_alive(req.keep_alive());
    http::write(*socket, res, ec);
    if (ec || !req.keep_alive()) break;
  }
  beast::error_code ec;
  socket->shutdown(tcp::socket::shutdown_both, ec);
}

void FakeOpenAI::Impl::acceptLoop() {
  while (!stopping) {
    auto socket = std::make_shared<tcp::socket>(io);
    beast::error_code ec;
    acceptor.accept(*socket, ec);
    // The flag is tested again because the connection that wakes accept during shutdown must not
    // be served.
    if (ec || stopping) continue;
    std::lock_guard lock(mu);
    sockets.push_back(socket);
    connections.emplace_back([this, socket] { serve(socket); });
  }
}

FakeOpenAI::FakeOpenAI() : impl_(new Impl) {
  impl_->port = ListenOnLoopback(impl_->acceptor);
  impl_->acceptThread = std::thread([this] { impl_->acceptLoop(); });
}

// Stops in a fixed order: raise the flag, wake held requests, end the accept thread, then unblock
// and join the connections.
FakeOpenAI::~FakeOpenAI() {
  {
    // Setting the flag under the mutex keeps a thread from testing it and then going to sleep
    // after the notification has passed.
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  PokeLoopback(impl_->io, impl_->port);
  // Once this returns no socket or thread can be added, so the lists below are complete.
  impl_->acceptThread.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->mu);
    for (auto& s : impl_->sockets) {
      beast::error_code ec;
      s->shutdown(tcp::socket::shutdown_both, ec);
    }
    threads.swap(impl_->connections);
  }
  // Joined without the mutex, which a connection thread may still need before it can finish.
  for (auto& t : threads) t.join();
  delete impl_;
}

std::string FakeOpenAI::baseURL() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/v1/";
}

void FakeOpenAI::SetAnswerer(Answerer answerer) {
  std::lock_guard lock(impl_->mu);
  impl_->answerer = std::move(answerer);
}

// The fixed answer still applies only after the path, method and key checks.
void FakeOpenAI::SetAnswer(int status, std::string body) {
  SetAnswerer([status, body = std::move(body)](const Recorded&) { return Answer{status, body}; });
}

void FakeOpenAI::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mu);
  impl_->delay = delay;
}

void FakeOpenAI::Hold() {
  std::lock_guard lock(impl_->mu);
  impl_->holding = true;
}

void FakeOpenAI::Release() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->holding = false;
  }
  impl_->changed.notify_all();
}

// Counts every request since construction, rejected ones included: with two already recorded, a
// count of 3 waits for one more. False means the timeout passed first.
bool FakeOpenAI::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= count; });
}

void FakeOpenAI::SetAPIKey(std::string key) {
  std::lock_guard lock(impl_->mu);
  impl_->apiKey = std::move(key);
}

std::vector<FakeOpenAI::Recorded> FakeOpenAI::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->recorded;
}

std::string FakeOpenAI::lastInput() const {
  auto all = requests();
  return all.empty() ? std::string() : inputOf(all.back().body);
}

// Each outer item becomes one message and each inner string one text part: {{"a", "b"}, {"c"}}
// gives msg_fake1 with two parts and msg_fake2 with one. The status is set on the response and on
// every message.
std::string FakeOpenAI::ResponseBody(const std::string& status,
                                     const std::vector<std::vector<std::string>>& items) {
  json::array output;
  int n = 0;
  for (const auto& parts : items) {
    json::array content;
    for (const auto& text : parts) {
      content.push_back(
          json::object{{"type", "output_text"}, {"annotations", json::array()}, {"text", text}});
    }
    output.push_back(json::object{{"id", "msg_fake" + std::to_string(++n)},
                                  {"type", "message"},
                                  {"status", status},
                                  {"role", "assistant"},
                                  {"content", std::move(content)}});
  }
  json::object r{{"id", "resp_fake0001"},
                 {"object", "response"},
                 {"created_at", 1750000000},
                 {"status", status},
                 {"error", nullptr},
                 {"model", "gpt-4.1-mini-2025-04-14"},
                 {"output", std::move(output)}};
  return json::serialize(r);
}

// Parses the plain body again to add usage, which the shorter overload leaves out.
std::string FakeOpenAI::ResponseBody(const std::string& status,
                                     const std::vector<std::vector<std::string>>& items,
                                     std::uint64_t inputTokens, std::uint64_t outputTokens) {
  json::value r = json::parse(ResponseBody(status, items));
  r.as_object()["usage"] = json::object{
      {"input_tokens", inputTokens},
      {"input_tokens_details", json::object{{"cached_tokens", 0}}},
      {"output_tokens", outputTokens},
      {"output_tokens_details", json::object{{"reasoning_tokens", 0}}},
      {"total_tokens", inputTokens + outputTokens}};
  return json::serialize(r);
}

// Copies each marked section with the language in front: "Translate to pl ..." with "Mug" between
// the product name tags gives "[pl] Mug" between the same tags.
std::string FakeOpenAI::EchoTranslation(const std::string& prompt) {
  std::string iso;
  constexpr std::string_view kLead = "Translate to ";
  if (prompt.starts_with(kLead)) {
    size_t end = prompt.find(' ', kLead.size());
    // Without a space after the language the length is 0, so the prefix becomes "[] ".
    iso = prompt.substr(kLead.size(), end == std::string::npos ? 0 : end - kLead.size());
  }
  std::string out = "Here is the translation:\n";
  for (const char* marker : kMarkers) {
    std::string open = std::string("<") + marker + ">";
    std::string close = std::string("</") + marker + ">";
    size_t from = prompt.find(open);
    if (from == std::string::npos) continue;
    from += open.size();
    // The search starts after the opening tag; a section that is never closed is left out.
    size_t to = prompt.find(close, from);
    if (to == std::string::npos) continue;
    out += open + "[" + iso + "] " + prompt.substr(from, to - from) + close + "\n";
  }
  return out;
}

}  // namespace qel::test
