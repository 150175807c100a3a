/*
 * Serves a code-for-token exchange and a profile lookup over real HTTP on a loopback port, from
 * one background thread. AddCode stores a code with its profile JSON; a POST to /token swaps the
 * code for a new access token, and that token then fetches the JSON at /oauth2/v2/userinfo. The
 * test thread and the server thread share the maps, settings and request log under one mutex. The
 * port is set before the thread starts, and teardown joins the thread before it frees the state.
 */
#include "support/fake_google.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <boost/url/parse_query.hpp>

#include <atomic>

#include "support/loopback_listener.hpp"

namespace qel::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// `mu` guards the members declared after it. `port` is written once before the thread starts, so
// it is read without the lock, and `stopping` is atomic because serve() tests it unlocked.
struct FakeGoogle::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::atomic<bool> stopping{false};
  unsigned short port = 0;

  mutable std::mutex mu;
  std::map<std::string, std::string> codes;    // code -> user-info body (unused codes)
  std::map<std::string, std::string> tokens;   // access token -> user-info body
  std::optional<std::pair<int, std::string>> tokenAnswer;
  std::chrono::milliseconds delay{0};
  std::vector<Recorded> recorded;
  int issued = 0;

  void serve();
  http::response<http::string_body> answer(const http::request<http::string_body>& req);
  http::response<http::string_body> token(const http::request<http::string_body>& req);
  http::response<http::string_body> userInfo(const http::request<http::string_body>& req);
};

namespace {

// The 11 is Beast's notation for HTTP/1.1. prepare_payload() derives Content-Length from the body,
// so it has to come after the body is set.
http::response<http::string_body> jsonAnswer(int status, std::string body) {
  http::response<http::string_body> res{static_cast<http::status>(status), 11};
  res.set(http::field::content_type, "application/json; charset=utf-8");
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

// Google's answer to a refused exchange.
http::response<http::string_body> invalidGrant(const char* description) {
  // Boost.JSON turns a braced list of pairs that start with a string into an object, here
  // {"error":"invalid_grant","error_description":"..."}.
  boost::json::value v = {{"error", "invalid_grant"}, {"error_description", description}};
  return jsonAnswer(400, boost::json::serialize(v));
}

}  // namespace

// Runs the checks in order: method, forced answer, content type, client credentials, grant type,
// redirect URI, code. A refusal at any of them leaves the code unspent. The lock is held to the
// end, so finding a code, issuing its token and erasing it form one step.
http::response<http::string_body> FakeGoogle::Impl::token(
    const http::request<http::string_body>& req) {
  if (req.method() != http::verb::post) return jsonAnswer(405, R"({"error":"invalid_request"})");
  std::lock_guard lock(mu);
  if (tokenAnswer) return jsonAnswer(tokenAnswer->first, tokenAnswer->second);
  // The comparison is exact, so a value with a parameter such as "; charset=utf-8" is refused too.
  if (req[http::field::content_type] != "application/x-www-form-urlencoded") {
    return jsonAnswer(400, R"({"error":"invalid_request"})");
  }
  std::map<std::string, std::string> form = ParseForm(req.body());
  // operator[] yields an empty string for an absent field, so a missing credential is refused just
  // like a wrong one.
  if (form["client_id"] != kClientID || form["client_secret"] != kClientSecret) {
    boost::json::value v = {{"error", "invalid_client"}, {"error_description", "Unauthorized"}};
    return jsonAnswer(401, boost::json::serialize(v));
  }
  if (form["grant_type"] != "authorization_code") {
    return jsonAnswer(400, R"({"error":"unsupported_grant_type"})");
  }
  if (form["redirect_uri"] != kRedirectURL) return invalidGrant("redirect_uri_mismatch");
  auto it = codes.find(form["code"]);
  // An unknown code and one already spent get the same answer, since spent codes are erased.
  if (it == codes.end()) return invalidGrant("Bad Request");
  // The counter only grows, so tokens stay distinct: ya29.fake-1, then ya29.fake-2.
  std::string accessToken = "ya29.fake-" + std::to_string(++issued);
  // Copies the profile before the erase below, which invalidates `it`.
  tokens[accessToken] = it->second;
  codes.erase(it);  // a code is good for one exchange
  boost::json::value v = {{"access_token", accessToken},
                          {"expires_in", 3599},
                          {"scope",
                           "https://www.googleapis.com/auth/userinfo.email "
                           "https://www.googleapis.com/auth/userinfo.profile openid"},
                          {"token_type", "Bearer"},
                          {"id_token", "eyJhbGciOiJSUzI1NiJ9.e30.c2ln"}};
  return jsonAnswer(200, boost::json::serialize(v));
}

http::response<http::string_body> FakeGoogle::Impl::userInfo(
    const http::request<http::string_body>& req) {
  std::string auth(req[http::field::authorization]);
  std::lock_guard lock(mu);
  constexpr std::string_view kBearer = "Bearer ";
  if (auth.starts_with(kBearer)) {
    // "Bearer ya29.fake-1" looks up "ya29.fake-1". Tokens are not removed, so one can be used
    // repeatedly.
    auto it = tokens.find(auth.substr(kBearer.size()));
    if (it != tokens.end()) return jsonAnswer(200, it->second);
  }
  return jsonAnswer(401,
                    R"({"error":{"code":401,"message":"Request is missing required authentication )"
                    R"(credential.","status":"UNAUTHENTICATED"}})");
}

// Records the request before routing it, so refused and unknown requests show up in requests() as
// well.
http::response<http::string_body> FakeGoogle::Impl::answer(
    const http::request<http::string_body>& req) {
  std::chrono::milliseconds wait;
  {
    std::lock_guard lock(mu);
    recorded.push_back({std::string(req.method_string()), std::string(req.target()),
                        std::string(req[http::field::authorization]),
                        std::string(req[http::field::content_type]), req.body()});
    wait = delay;
  }
  // Sleeps without the lock, so the test can still read the log or change settings. As there is
  // one server thread, later connections wait as well.
  if (wait.count() > 0) std::this_thread::sleep_for(wait);
  // The target is compared whole, query included: "/token?x=1" gets the 404.
  std::string_view target = req.target();
  if (target == "/token") return token(req);
  if (target == "/oauth2/v2/userinfo") return userInfo(req);
  return jsonAnswer(404, R"({"error":"not_found"})");
}

// One request per connection, served in turn: the clients under test open a fresh connection
// for every request.
void FakeGoogle::Impl::serve() {
  while (!stopping) {
    beast::error_code ec;
    tcp::socket socket(io);
    acceptor.accept(socket, ec);
    // A failed accept just tries again; on shutdown, `continue` returns to the loop condition,
    // which then ends the loop.
    if (ec || stopping) continue;
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    http::read(socket, buffer, req, ec);
    if (ec) continue;
    auto res = answer(req);
    // Tells the client not to reuse the connection, which is shut down after this one answer.
    res.keep_alive(false);
    http::write(socket, res, ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }
}

FakeGoogle::FakeGoogle() : impl_(new Impl) {
  impl_->port = ListenOnLoopback(impl_->acceptor);
  impl_->thread = std::thread([this] { impl_->serve(); });
}

// The flag is raised before the poke, so the accept that it wakes sees `stopping`. The join must
// come before the delete, because the thread uses `impl_` until serve() returns.
FakeGoogle::~FakeGoogle() {
  impl_->stopping = true;
  PokeLoopback(impl_->io, impl_->port);
  impl_->thread.join();
  delete impl_;
}

std::string FakeGoogle::baseURL() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

// The token and user-info paths must match the ones answer() compares against.
config::GoogleOAuthConfig FakeGoogle::config() const {
  config::GoogleOAuthConfig c;
  c.ClientID = kClientID;
  c.ClientSecret = kClientSecret;
  c.RedirectURL = kRedirectURL;
  c.AuthURL = baseURL() + "/o/oauth2/auth";
  c.TokenURL = baseURL() + "/token";
  c.UserInfoURL = baseURL() + "/oauth2/v2/userinfo";
  return c;
}

// Adding a code again replaces its profile, or makes a spent code valid once more.
void FakeGoogle::AddCode(const std::string& code, const std::string& userInfoJson) {
  std::lock_guard lock(impl_->mu);
  impl_->codes[code] = userInfoJson;
}

// `name` is built from the two parts, so "A" and "B" give "A B"; the locale is fixed.
std::string FakeGoogle::Profile(const std::string& id, const std::string& email, bool verified,
                                const std::string& given, const std::string& family,
                                const std::string& picture) {
  boost::json::value v = {{"id", id},
                          {"email", email},
                          {"verified_email", verified},
                          {"name", given + " " + family},
                          {"given_name", given},
                          {"family_name", family},
                          {"picture", picture},
                          {"locale", "pl"}};
  return boost::json::serialize(v);
}

// Stays in force for each later POST to /token, whatever its form says, and spends no code.
void FakeGoogle::SetTokenAnswer(int status, const std::string& body) {
  std::lock_guard lock(impl_->mu);
  impl_->tokenAnswer = std::make_pair(status, body);
}

void FakeGoogle::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mu);
  impl_->delay = delay;
}

// A body that does not parse gives an empty map, which token() then refuses as a bad client. Plus
// signs need the option to become spaces: "a+b%21" decodes to "a b!".
std::map<std::string, std::string> FakeGoogle::ParseForm(const std::string& body) {
  std::map<std::string, std::string> form;
  auto parsed = boost::urls::parse_query(body);
  if (!parsed) return form;
  boost::urls::encoding_opts plus;
  plus.space_as_plus = true;
  for (auto p : *parsed) form.emplace(p.key.decode(plus), p.value.decode(plus));
  return form;
}

std::vector<FakeGoogle::Recorded> FakeGoogle::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->recorded;
}

// Adds 1 for each matching target, whatever the method or the outcome, so refused exchanges count
// as well.
int FakeGoogle::tokenRequests() const {
  int n = 0;
  for (const auto& r : requests()) n += r.target == "/token";
  return n;
}

int FakeGoogle::userInfoRequests() const {
  int n = 0;
  for (const auto& r : requests()) n += r.target == "/oauth2/v2/userinfo";
  return n;
}

}  // namespace qel::test
