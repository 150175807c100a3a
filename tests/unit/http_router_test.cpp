// Router semantics: one ordered stack, first match, pass-on by next(), prefix middleware at a
// segment boundary, groups in the same stack, HEAD for GET, 405 with Allow, 404.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <string>
#include <vector>

#include "http/router.hpp"
#include "support/http_call.hpp"

namespace qel::http {
namespace {

using test::CallRouter;
using test::Header;
using test::JsonBody;
using test::Req;

// Records which layers ran; each answers with its own name unless told to pass on.
struct Trace {
  // Names in the order the layers were entered. It grows across requests, so a test that sends
  // several clears it in between. The handlers keep a pointer to this object, which must outlive
  // every request that runs them.
  std::vector<std::string> ran;
  // Never calls next(), so the request ends here and later layers stay out of the trace.
  ImmediateHandler answer(std::string name) {
    return [this, name](Context& c) -> Result<void> {
      ran.push_back(name);
      c.send(name, "text/plain");
      return {};
    };
  }
  // Records its name before going on, so the trace shows the way down the stack, not the way back.
  Handler pass(std::string name) {
    return [this, name](Context& c) -> Task<Result<void>> {
      ran.push_back(name);
      co_return co_await c.next();
    };
  }
};

TEST(HttpRouter, FirstMatchingRouteAnswersAndLaterOnesDoNotRun) {
  Router r;
  Trace t;
  r.get("/a", t.answer("first"));
  r.get("/a", t.answer("second"));
  auto res = CallRouter(r, Req("GET", "/a"));
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "first");
  EXPECT_EQ(t.ran, (std::vector<std::string>{"first"}));
}

TEST(HttpRouter, NextPassesToTheNextMatchingLayerInRegistrationOrder) {
  Router r;
  Trace t;
  // Middleware and routes share one stack: mw2 runs only because route1 passes on, and /other is
  // skipped because its path does not match.
  r.use(t.pass("mw1"));
  r.get("/a", t.pass("route1"));
  r.get("/other", t.answer("unrelated"));
  r.use(t.pass("mw2"));
  r.get("/*", t.answer("catchall"));
  auto res = CallRouter(r, Req("GET", "/a"));
  EXPECT_EQ(res.body, "catchall");
  EXPECT_EQ(t.ran, (std::vector<std::string>{"mw1", "route1", "mw2", "catchall"}));
}

TEST(HttpRouter, PrefixMiddlewareMatchesItselfAndBelowAtASegmentBoundary) {
  struct Case {
    std::string path;
    bool guarded;
  };
  // The prefix must be followed by the end of the path or by "/", so "restrictedx" is not guarded
  // although it starts with the same characters.
  const std::vector<Case> cases = {
      {"/api/v1/restricted", true},
      {"/api/v1/restricted/", true},
      {"/api/v1/restricted/x/y", true},
      {"/api/v1/restrictedx", false},
      {"/api/v1/restricte", false},
      {"/api/v1", false},
  };
  for (const Case& tc : cases) {
    Router r;
    Trace t;
    r.use("/api/v1/restricted", t.pass("guard"));
    // Catches every path, so each case gives the same answer and only the trace tells whether the
    // guard ran.
    r.get("/*", t.answer("end"));
    auto res = CallRouter(r, Req("GET", tc.path));
    EXPECT_EQ(res.body, "end") << tc.path;
    // The guard is registered first, so if it ran it is at the front; the empty check must come
    // before front().
    bool guarded = !t.ran.empty() && t.ran.front() == "guard";
    EXPECT_EQ(guarded, tc.guarded) << tc.path;
  }
}

TEST(HttpRouter, GroupsRegisterIntoTheSameStackInOrder) {
  Router r;
  Trace t;
  Group api = r.group("/api/v1");
  // Prefixes add up: /api/v1, /public and /auth make the full path that the login route below is
  // stored under.
  Group auth = api.group("/public").group("/auth");
  auth.post("/login", t.answer("login"));
  auth.use(t.pass("authmw"));  // after /login: never guards it
  auth.get("/me", t.answer("me"));
  // An empty path in a group stands for the group's prefix itself.
  api.get("", t.answer("api-root"));

  EXPECT_EQ(CallRouter(r, Req("POST", "/api/v1/public/auth/login")).body, "login");
  EXPECT_EQ(t.ran, (std::vector<std::string>{"login"}));
  t.ran.clear();
  EXPECT_EQ(CallRouter(r, Req("GET", "/api/v1/public/auth/me")).body, "me");
  EXPECT_EQ(t.ran, (std::vector<std::string>{"authmw", "me"}));
  EXPECT_EQ(CallRouter(r, Req("GET", "/api/v1")).body, "api-root");

  auto routes = r.routes();
  // Four registrations but three entries: middleware is not listed as a route.
  ASSERT_EQ(routes.size(), 3u);
  EXPECT_EQ(routes[0], (std::pair<std::string, std::string>{"POST", "/api/v1/public/auth/login"}));
  EXPECT_EQ(routes[1], (std::pair<std::string, std::string>{"GET", "/api/v1/public/auth/me"}));
}

TEST(HttpRouter, WildcardRoutes) {
  Router r;
  Trace t;
  // A star after a slash matches the bare prefix and everything below it, but not "assetsX".
  // Without the slash, as in "/files*", it also matches inside a segment, hence "/filesystem".
  r.get("/swagger/assets/*", t.answer("assets"));
  r.get("/files*", t.answer("files"));
  EXPECT_EQ(CallRouter(r, Req("GET", "/swagger/assets")).body, "assets");
  EXPECT_EQ(CallRouter(r, Req("GET", "/swagger/assets/a/b.css")).body, "assets");
  EXPECT_EQ(CallRouter(r, Req("GET", "/swagger/assetsX")).status, 404);
  EXPECT_EQ(CallRouter(r, Req("GET", "/filesystem")).body, "files");
}

TEST(HttpRouter, HeadIsAnsweredByGetRoutesWithTheSameStatusAndHeadersButNoBody) {
  Router r;
  r.get("/health", [](Context& c) -> Result<void> {
    c.status(201).setHeader("X-Probe", "yes");
    c.json(boost::json::object{{"status", "ok"}});
    return {};
  });
  auto get = CallRouter(r, Req("GET", "/health"));
  auto head = CallRouter(r, Req("HEAD", "/health"));
  EXPECT_EQ(head.status, 201);
  EXPECT_EQ(Header(head, "X-Probe"), "yes");
  EXPECT_EQ(Header(head, "Content-Type"), Header(get, "Content-Type"));
  // HEAD announces the length the GET body would have, although its own body is empty.
  EXPECT_EQ(Header(head, "Content-Length"), std::to_string(get.body.size()));
  EXPECT_TRUE(head.body.empty());
}

TEST(HttpRouter, OtherMethodsOnAKnownPathGet405WithAllow) {
  struct Case {
    std::string method, path, allow;
  };
  Router r;
  Trace t;
  r.get("/api/v1/langs", t.answer("langs"));
  r.post("/api/v1/public/auth/login", t.answer("login"));
  r.add("PUT", "/api/v1/public/auth/login", t.answer("put"));
  r.get("/*", [](Context& c) { return c.next(); });  // a front-end route that passes on
  // Allow lists the methods of the matching routes in registration order, each once, and GET
  // brings HEAD with it. For DELETE on the login path that gives POST and PUT from its own routes,
  // then GET and HEAD from the catch-all. An unknown method such as FOO is treated no differently.
  const std::vector<Case> cases = {
      {"POST", "/api/v1/langs", "GET, HEAD"},
      {"FOO", "/api/v1/langs", "GET, HEAD"},
      {"DELETE", "/api/v1/public/auth/login", "POST, PUT, GET, HEAD"},
      {"POST", "/anything", "GET, HEAD"},
  };
  for (const Case& tc : cases) {
    auto res = CallRouter(r, Req(tc.method, tc.path));
    EXPECT_EQ(res.status, 405) << tc.method << " " << tc.path;
    EXPECT_EQ(Header(res, "Allow"), tc.allow) << tc.method << " " << tc.path;
    EXPECT_EQ(JsonBody(res), boost::json::parse(R"({"error":"Method Not Allowed"})"));
  }
}

TEST(HttpRouter, ExhaustedStackWithARouteOfTheOwnMethodIs404) {
  Router r;
  // This route matches GET but passes on. Since the path does have a route for the request's own
  // method, the end of the stack means 404 rather than 405.
  r.get("/*", [](Context& c) { return c.next(); });
  auto res = CallRouter(r, Req("GET", "/missing/page?x=1"));
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(Header(res, "Allow"), "");
  // The message names the path without its query.
  EXPECT_EQ(JsonBody(res), boost::json::parse(R"({"error":"Cannot GET /missing/page"})"));

  // With no routes there is no other method to offer, so this is a 404 too.
  Router empty;
  EXPECT_EQ(CallRouter(empty, Req("DELETE", "/x")).status, 404);
}

TEST(HttpRouter, ErrorsReachTheErrorHandler) {
  Router r;
  r.get("/http", [](Context&) -> Result<void> { return Fail(Error::Http(418, "teapot")); });
  r.get("/plain", [](Context&) -> Result<void> { return Fail(Error("boom")); });
  // Wrapping keeps the inner text behind the "ctx" prefix but hides the status: the 404 inside
  // comes out as a 500.
  r.get("/wrapped",
        [](Context&) -> Result<void> { return Fail(wrap("ctx", Error::Http(404, "gone"))); });
  r.get("/throws", [](Context&) -> Result<void> { throw std::runtime_error("unguarded"); });

  auto http = CallRouter(r, Req("GET", "/http"));
  EXPECT_EQ(http.status, 418);
  EXPECT_EQ(JsonBody(http), boost::json::parse(R"({"error":"teapot"})"));
  EXPECT_EQ(Header(http, "Content-Type"), "application/json; charset=utf-8");
  // An error without an HTTP status of its own falls back to 500.
  EXPECT_EQ(CallRouter(r, Req("GET", "/plain")).status, 500);
  // Only an unwrapped HTTP error keeps its status.
  auto wrapped = CallRouter(r, Req("GET", "/wrapped"));
  EXPECT_EQ(wrapped.status, 500);
  EXPECT_EQ(JsonBody(wrapped), boost::json::parse(R"({"error":"ctx: gone"})"));
  // Without a recovery layer an exception still ends as a 500, never a crash.
  EXPECT_EQ(CallRouter(r, Req("GET", "/throws")).status, 500);

  int calls = 0;
  // Takes the place of the default handler for the call below. The unusual 299 shows that the
  // handler alone decides status and body, and the counter shows that it runs once per failure.
  ErrorHandler custom = [&](Context& c, const Error& e) {
    ++calls;
    c.status(299).send("custom:" + e.text());
  };
  auto res = CallRouter(r, custom, Req("GET", "/plain"));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(res.status, 299);
  EXPECT_EQ(res.body, "custom:boom");
}

}  // namespace
}  // namespace qel::http
