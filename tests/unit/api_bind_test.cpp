// The error boundary of the endpoints: whatever failure a handler method returns is answered
// with its table status and its message in the request's language, and a handler that set its
// own answer keeps it.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <memory>

#include "api/bind.hpp"
#include "api/request_locals.hpp"
#include "api/throttle.hpp"
#include "core/client_errors.hpp"
#include "http/handle.hpp"
#include "i18n/translations_store.hpp"

namespace qel::api {
namespace {

// Scope and component are the same for all rows, and language 1 matches the one the fixture's
// middleware sets, so only key and text vary.
model::Translation row(std::string key, std::string data) {
  model::Translation t;
  t.LangID = 1;
  t.Scope.Name = "Backend";
  t.Component.Name = "error";
  t.Key = std::move(key);
  t.Data = std::move(data);
  return t;
}

// A handler class of the usual shape; each method fails or answers in one way.
class Sample {
 public:
  Task<Result<void>> FailsWithValue(http::Context&) const { co_return Fail(ErrEmailExists); }
  Task<Result<void>> PassesWrapped(http::Context&) const {
    // store() always fails, so the macro returns its error from here and the success below is not
    // reached.
    QEL_CO_TRY_VOID(store());
    co_return Result<void>{};
  }
  Task<Result<void>> FailsWithParticular(http::Context&) const {
    // The particular fills the placeholder of the translated text: "Pole %s jest za dlugie"
    // becomes "Pole name jest za dlugie".
    co_return Fail(Error(ErrFieldTooLong, {"name"}));
  }
  Task<Result<void>> FailsInternally(http::Context&) const {
    // Carries no client error, so the answer must be the general 500 text, with "connection
    // refused" kept out of the body.
    co_return Fail(wrap("database error", Error("connection refused")));
  }
  Task<Result<void>> TooMany(http::Context& c) const {
    co_return TooManyAttempts(c, std::chrono::seconds(42));
  }
  Task<Result<void>> OwnStatus(http::Context& c) const {
    // Sets an answer and then reports success, which the boundary must leave alone.
    c.json(202, boost::json::object{{"message", "queued"}});
    co_return Result<void>{};
  }

 private:
  static Result<void> store() { return Fail(wrap("find user", ErrUserNotFound)); }
};

class ApiBind : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The texts are Polish so that a match proves the translation was used and not some English
    // default.
    ASSERT_TRUE(i18n::TransStore().LoadTranslations({
        row("err_email_exists", "Adres jest zajety"),
        row("err_user_not_found", "Nie ma takiego uzytkownika"),
        row("err_field_too_long", "Pole %s jest za dlugie"),
        row("err_internal_server_error", "Blad serwera"),
        row("err_too_many_attempts", "Za duzo prob"),
    }));
  }

  void SetUp() override {
    // The language middleware's part, reduced to a fixed language.
    router_.use([](http::Context& c) -> Task<Result<void>> {
      // Has to be set before next(), because a failure further down the chain is translated into
      // this language.
      Locals(c).langID = 1;
      co_return co_await c.next();
    });
    auto h = std::make_shared<const Sample>();
    router_.get("/value", Bind(h, &Sample::FailsWithValue));
    router_.get("/wrapped", Bind(h, &Sample::PassesWrapped));
    router_.get("/particular", Bind(h, &Sample::FailsWithParticular));
    router_.get("/internal", Bind(h, &Sample::FailsInternally));
    router_.get("/too-many", Bind(h, &Sample::TooMany));
    router_.get("/own", Bind(h, &Sample::OwnStatus));
    // An error handler that would answer in English: the boundary must never reach it.
    router_.setErrorHandler([](http::Context& c, const Error& err) {
      // No case expects status 599, so any failure that slips through to this handler shows up at
      // once.
      c.json(599, boost::json::object{{"error", err.text()}});
    });
  }

  // Runs one request through the router without a socket. The target is copied from path before
  // path is moved away, so the order of these assignments matters.
  http::Response get(std::string path) {
    http::Request req;
    req.method = "GET";
    req.target = path;
    req.path = std::move(path);
    return RunSync(http::HandleRequest(router_, std::move(req)));
  }

  // Names are compared with exact case; the first match wins and an absent header gives an empty
  // string.
  static std::string header(const http::Response& r, std::string_view name) {
    for (const auto& [k, v] : r.headers) {
      if (k == name) return v;
    }
    return {};
  }

  http::Router router_;
};

TEST_F(ApiBind, FailuresAnswerWithTheirStatusAndTranslatedMessage) {
  struct Case {
    std::string path;
    int status;
    std::string message;
  };
  // "/wrapped" shows that the client error is found beneath the "find user" context: it gets its
  // own 400 and text, not the 500 of "/internal".
  const std::vector<Case> cases = {
      {"/value", 409, "Adres jest zajety"},
      {"/wrapped", 400, "Nie ma takiego uzytkownika"},
      {"/particular", 400, "Pole name jest za dlugie"},
      {"/internal", 500, "Blad serwera"},
      {"/too-many", 429, "Za duzo prob"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.path);
    http::Response r = get(tc.path);
    EXPECT_EQ(r.status, tc.status);
    // Comparing the whole body also catches extra fields, such as internal error detail next to
    // the message.
    EXPECT_EQ(r.body, boost::json::serialize(boost::json::object{{"error", tc.message}}));
    EXPECT_EQ(header(r, "Content-Type"), http::kJsonContentType);
  }
}

TEST_F(ApiBind, AnAnswerTheHandlerMadeStands) {
  http::Response tooMany = get("/too-many");
  // The 42 seconds given to TooManyAttempts() must survive as a header even though the body is a
  // translated error.
  EXPECT_EQ(header(tooMany, "Retry-After"), "42");
  http::Response own = get("/own");
  EXPECT_EQ(own.status, 202);
  EXPECT_EQ(own.body, R"({"message":"queued"})");
}

}  // namespace
}  // namespace qel::api
