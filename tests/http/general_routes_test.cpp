// The general routes in process: health probe, favicon, OpenAPI document, Swagger page and
// assets, and the three front-end routes with their pass-on and fallback, over files on disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "api/general_routes.hpp"
#include "api/routes.hpp"
#include "api/server.hpp"
#include "config/load.hpp"
#include "core/log.hpp"
#include "db/pool.hpp"
#include "i18n/lang_service.hpp"
#include "i18n/langs_repo.hpp"
#include "support/http_call.hpp"
#include "support/log_capture.hpp"

namespace qel::api {
namespace {

namespace fs = std::filesystem;
using test::CallRouter;
using test::Header;
using test::Req;

// Binary mode keeps the bytes unchanged for exact comparison. A file that cannot be opened gives
// an empty string, not an error, so callers notice it through their size or content checks.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Relative paths land in the test's own directory, which SetUp makes the current one. The
// temporary stream is closed at the end of the statement, so the file is complete before the next
// request reads it.
void writeFile(const fs::path& p, std::string_view text) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Each test runs in a fresh temporary directory made the current one, since the routes look up
// their files by relative path. The router is built on first use, so a test can arrange files or a
// log capture before the routes are registered.
class GeneralRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    log::SetSink([](std::string_view) {});  // the missing .env line of the defaults
    config::MapEnvironment env;
    cfg_ = config::load(env.view(), "/nonexistent-qel/.env");
    log::ResetSink();
    cfg_.Database.Host = "127.0.0.1";
    cfg_.Database.Port = 1;  // never contacted by these routes
    pool_ = db::Pool::Lazy(cfg_.Database);
    repo_ = std::make_unique<i18n::LangsRepo>(*pool_);
    langs_ = std::make_unique<i18n::LangService>(*repo_);
    lanes_ = std::make_unique<Lanes>(cfg_);
    services_ = std::make_unique<Services>(Services{cfg_, *pool_, *langs_, *lanes_});

    // The process id and test name keep tests running in parallel processes out of each other's
    // files.
    dir_ = fs::temp_directory_path() /
           ("qel-general-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left, so tests that expect
    // a missing file start without it.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    before_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Leave the directory before deleting it; otherwise the next SetUp would ask for a current
    // path that no longer exists, which throws.
    fs::current_path(before_);
    fs::remove_all(dir_);
  }
  // The general routes on a router with the system's error handler, in route-table order.
  const http::Router& router() {
    // Registers the routes once, however often a test calls this.
    if (!built_) {
      router_.setErrorHandler(customErrorHandler);
      InitHealth(router_, *services_);
      Favicon(router_, *services_);
      InitSwagger(router_, *services_);
      // Comes last because it holds the front-end fallback, to which earlier routes such as the
      // Swagger assets pass a request when they have no file.
      InitBo(router_, *services_);
      built_ = true;
    }
    return router_;
  }
  http::Response get(std::string target) { return CallRouter(router(), Req("GET", target)); }

  // Members are destroyed in reverse order, so the router goes before the services its routes were
  // given, and those before the lanes, language objects and pool they were built from. Keep this
  // order when adding a member.
  config::Config cfg_;
  std::unique_ptr<db::Pool> pool_;
  std::unique_ptr<i18n::LangsRepo> repo_;
  std::unique_ptr<i18n::LangService> langs_;
  std::unique_ptr<Lanes> lanes_;
  std::unique_ptr<Services> services_;
  http::Router router_;
  bool built_ = false;
  fs::path dir_, before_;
};

TEST_F(GeneralRoutes, HealthComesFromTheConfiguration) {
  http::Response r = get("/health");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(Header(r, "Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.body, R"({"app":"Zoreziva","status":"ok","version":"1.0.0"})");

  // The first get has already built the router, so these edits show in the answer only if the
  // handler reads the configuration at request time. The quotes in the name also check JSON
  // escaping.
  cfg_.App.Name = "Back \"Office\"";
  cfg_.App.Version = "2.5";
  EXPECT_EQ(get("/health").body, R"({"app":"Back \"Office\"","status":"ok","version":"2.5"})");

  // HEAD answers with the status and content type of GET but without its body.
  http::Response head = CallRouter(router(), Req("HEAD", "/health"));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(Header(head, "Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(head.body, "");

  http::Response post = CallRouter(router(), Req("POST", "/health"));
  EXPECT_EQ(post.status, 405);
  EXPECT_NE(Header(post, "Allow").find("GET"), std::string::npos);
  EXPECT_EQ(test::JsonBody(post).at("error"), "Method Not Allowed");
}

TEST_F(GeneralRoutes, Favicon) {
  http::Response missing = get("/favicon.ico");
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(test::JsonBody(missing).at("error").as_string().find("favicon.ico"),
            std::string::npos);

  // The length is passed because the bytes contain zeros, at which a plain C string would end: 6
  // header bytes and the 10 of "icon-bytes" make 16.
  std::string icon("\0\0\1\0\1\0icon-bytes", 16);
  // Written after the 404 and read through the same router, so a missing file must not be
  // remembered.
  writeFile("assets/public/img/favicon.ico", icon);
  http::Response r = get("/favicon.ico");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(Header(r, "Content-Type"), "image/x-icon");
  EXPECT_EQ(r.body, icon);
}

TEST_F(GeneralRoutes, TheShippedFaviconIsAnIcon) {
  const char* src = std::getenv("QEL_SOURCE_DIR");
  if (src == nullptr) GTEST_SKIP() << "QEL_SOURCE_DIR is not set";
  std::string icon = readFile(fs::path(src) / "assets/public/img/favicon.ico");
  // An icon file has a 6-byte header and at least one 16-byte directory entry, 22 bytes in all.
  // The check also fails for a missing file, which readFile returns as empty.
  ASSERT_GE(icon.size(), 22u);
  EXPECT_EQ(icon.substr(0, 4), std::string("\0\0\1\0", 4)) << "ICONDIR header, type 1";
}

TEST_F(GeneralRoutes, OpenApiDocumentAndSwagger) {
  http::Response doc = get("/openapi.json");
  EXPECT_EQ(doc.status, 200);
  EXPECT_EQ(Header(doc, "Content-Type"), "application/json");
  EXPECT_EQ(doc.body, kOpenApiDocument);
  // Without the variable only this comparison is left out; the rest of the test still runs.
  if (const char* src = std::getenv("QEL_SOURCE_DIR")) {
    EXPECT_EQ(doc.body, readFile(fs::path(src) / "app/api/openapi.json"))
        << "the embedded document is the file, byte for byte";
  }
  EXPECT_EQ(test::JsonBody(doc).at("openapi"), "3.0.3");

  http::Response redirect = get("/swagger");
  EXPECT_EQ(redirect.status, 302);
  EXPECT_EQ(Header(redirect, "Location"), "/swagger/index.html");
  EXPECT_EQ(redirect.body, "");

  http::Response page = get("/swagger/index.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(Header(page, "Content-Type"), "text/html");
  EXPECT_EQ(page.body, kSwaggerHTML);
  for (std::string_view part :
       {"<title>API Documentation</title>", "swagger-ui-dist@5.11.0/swagger-ui.css",
        "swagger-ui-dist@5.11.0/swagger-ui-bundle.js\" charset=\"UTF-8\"",
        "swagger-ui-dist@5.11.0/swagger-ui-standalone-preset.js\" charset=\"UTF-8\"",
        "<div id=\"swagger-ui\"></div>", "url: \"/openapi.json\"", "dom_id: \"#swagger-ui\"",
        "deepLinking: true", "SwaggerUIBundle.presets.apis, SwaggerUIStandalonePreset",
        "layout: \"StandaloneLayout\"", "window.ui =", "name=\"viewport\""}) {
    EXPECT_NE(page.body.find(part), std::string::npos) << part;
  }
  // Every file from the CDN is pinned and checked by digest, since the page runs with the
  // user's cookies on the API's origin.
  size_t external = 0;
  // Resumes one character after each match, so each address is visited once and the loop ends when
  // none is left.
  for (size_t at = page.body.find("https://"); at != std::string::npos;
       at = page.body.find("https://", at + 1)) {
    ++external;
    size_t tagEnd = page.body.find('>', at);
    // The piece runs from the address to the closing bracket, so integrity and crossorigin must
    // stand after the address within the tag to be found.
    std::string tag = page.body.substr(at, tagEnd - at);
    EXPECT_NE(tag.find("swagger-ui-dist@5.11.0/"), std::string::npos) << tag;
    EXPECT_NE(tag.find("integrity=\"sha384-"), std::string::npos) << tag;
    EXPECT_NE(tag.find("crossorigin=\"anonymous\""), std::string::npos) << tag;
  }
  // One stylesheet and two scripts. The exact count also proves that the loop found something to
  // check.
  EXPECT_EQ(external, 3u);
}

TEST_F(GeneralRoutes, SwaggerAssetsAreStaticWithoutCaching) {
  writeFile("app/api/swagger/assets/theme.css", "body{}");
  writeFile("app/api/swagger/assets/sub/index.html", "<p>sub</p>");
  writeFile("assets/public/dist/index.html", "<html>entry</html>");

  http::Response css = get("/swagger/assets/theme.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.body, "body{}");
  EXPECT_EQ(Header(css, "Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(Header(css, "Cache-Control"), "");
  // A directory requested with a trailing slash is answered with its index.html.
  EXPECT_EQ(get("/swagger/assets/sub/").body, "<p>sub</p>");
  // No file: on to the front-end's entry page.
  http::Response missing = get("/swagger/assets/none.js");
  EXPECT_EQ(missing.status, 200);
  EXPECT_EQ(missing.body, "<html>entry</html>");
  // There is no slash after assets, so this path is not below the directory. Cutting off the
  // prefix alone would leave theme.css, which exists, and wrongly serve it.
  EXPECT_EQ(get("/swagger/assetstheme.css").body, "<html>entry</html>");
}

TEST_F(GeneralRoutes, FrontendFilesThenTheEntryPage) {
  writeFile("assets/public/robots.txt", "public robots");
  writeFile("assets/public/dist/index.html", "<html>entry</html>");
  writeFile("assets/public/dist/assets/app-1a2b3c.js", "console.log(1)");
  writeFile("assets/public/dist/robots.txt", "dist robots");
  writeFile("assets/public/dist/manifest.json", "{}");
  writeFile("secret.txt", "outside");
  // max-age is in seconds: 2592000 is 30 days, and the 31536000 of hashed files is 365 days. A
  // hashed name changes with its content, so such a file can be kept that long.
  constexpr std::string_view kPublic = "public, max-age=2592000";
  constexpr std::string_view kEntry = "no-cache";
  constexpr std::string_view kHashed = "public, max-age=31536000, immutable";

  struct Case {
    std::string target, body;
    std::string_view cache;
  };
  const std::vector<Case> cases = {
      // The entry page, however reached, is revalidated: it names one build's hashed files.
      {"/", "<html>entry</html>", kEntry},
      {"/index.html", "<html>entry</html>", kEntry},
      {"/settings/profile", "<html>entry</html>", kEntry},  // a front-end route
      {"/pl/products/1", "<html>entry</html>", kEntry},
      {"/api/v1/unknown", "<html>entry</html>", kEntry},
      {"/../secret.txt", "<html>entry</html>", kEntry},
      {"/%2e%2e/secret.txt", "<html>entry</html>", kEntry},
      {"/index.html/x", "<html>entry</html>", kEntry},
      {"/assetsx", "<html>entry</html>", kEntry},  // not below the assets directory
      {"/robots.txt", "public robots", kPublic},  // the first directory wins
      {"/manifest.json", "{}", kEntry},            // unhashed build output
      {"/assets/app-1a2b3c.js", "console.log(1)", kHashed},
  };
  for (const Case& c : cases) {
    http::Response r = get(c.target);
    EXPECT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
    EXPECT_EQ(Header(r, "Cache-Control"), c.cache) << c.target;
  }
  http::Response js = get("/assets/app-1a2b3c.js");
  // Matched in part, so both text/javascript and application/javascript pass.
  EXPECT_NE(Header(js, "Content-Type").find("javascript"), std::string::npos);
  http::Response head = CallRouter(router(), Req("HEAD", "/settings/profile"));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
}

// An entry page of an older build asks for hashed files that are gone: they must fail as files,
// not arrive as HTML that the browser would try to run.
TEST_F(GeneralRoutes, AMissingBuildAssetIs404NotTheEntryPage) {
  // The entry page exists, so a 404 below shows that the assets route does not pass a missing file
  // on to the fallback.
  writeFile("assets/public/dist/index.html", "<html>entry</html>");
  writeFile("assets/public/dist/assets/app-new.js", "new");
  // Seen from dist/assets, ../secret.txt and ../index.html are real files, so a 404 for those
  // targets means that the parent step was not followed, plain or percent-encoded.
  writeFile("assets/public/dist/secret.txt", "not an asset");
  for (std::string target : {"/assets/app-old.js", "/assets/", "/assets/../secret.txt",
                             "/assets/%2e%2e/index.html", "/assets/sub/none.css"}) {
    http::Response r = get(target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(Header(r, "Content-Type"), "application/json; charset=utf-8") << target;
    EXPECT_EQ(r.body.find("entry"), std::string::npos) << target;
    // The error carries no caching rule, in particular not the year-long one for hashed files.
    EXPECT_EQ(Header(r, "Cache-Control"), "") << target;
  }
}

TEST_F(GeneralRoutes, WithoutAnEntryPageTheFallbackIs404) {
  // The build directory exists but is empty, so it is the missing index.html that is tested, not a
  // missing directory.
  fs::create_directories("assets/public/dist");
  {
    test::LogCapture log;  // an unbuilt front-end is said at start-up, not found by users
    // The first call builds the router, and that is when the line is logged. A get before the
    // capture would build it too early and the text would be missed.
    router();
    EXPECT_NE(log.text().find("front-end not built"), std::string::npos);
  }
  http::Response r = get("/settings/profile");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Header(r, "Content-Type"), "application/json; charset=utf-8");
  EXPECT_NE(test::JsonBody(r).at("error").as_string().find("index.html"), std::string::npos);
  EXPECT_EQ(Header(r, "Cache-Control"), "");
}

}  // namespace
}  // namespace qel::api
