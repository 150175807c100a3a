// Compression as the real route table applies it: the build's precompressed files, gzip for
// long JSON answers, Vary, range requests and SERVER_COMPRESSION=false, over files on disk.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "api/general_routes.hpp"
#include "api/server.hpp"
#include "config/load.hpp"
#include "core/log.hpp"
#include "db/pool.hpp"
#include "i18n/lang_service.hpp"
#include "i18n/langs_repo.hpp"
#include "support/http_call.hpp"

namespace qel::api {
namespace {

namespace fs = std::filesystem;
using test::CallRouter;
using test::Header;
using test::Req;

// A relative path lands in the current directory, so the fixture changes into its own directory
// before calling this. A bare file name such as "secret.txt.gz" has no parent, so no directory is
// made for it. The stream is a temporary that closes at the end of its statement, so the file is
// complete on return.
void writeFile(const fs::path& p, std::string_view text) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Unpacks in one call and reports failure as a marker text instead of throwing, so a bad body
// shows up as a plain mismatch in the caller's comparison.
std::string gunzip(const std::string& packed) {
  z_stream zs{};
  // Window bits of 15 plus 16 make zlib accept the gzip wrapper only; a zlib or raw deflate body
  // ends as "<not gzip>".
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return "<no inflater>";
  // The room is fixed at 4 MiB. A longer text would not reach Z_STREAM_END and would also come
  // back as "<not gzip>", so raise this if the tested answers grow that far.
  std::string out(4 << 20, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  zs.avail_in = static_cast<uInt>(packed.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return rc == Z_STREAM_END ? out : "<not gzip>";
}

// The whole Setup of the server with `compression` as SERVER_COMPRESSION, in a directory
// holding a small build: the script and the entry page with both copies, a style sheet
// without any.
class Compression : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps tests that run in parallel processes out of each other's
    // files.
    dir_ = fs::temp_directory_path() /
           ("qel-compression-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Saved before the change so that TearDown can go back. The server is given no path to the
    // build, so the working directory is what leads it to these files.
    before_ = fs::current_path();
    fs::current_path(dir_);
    // The copies hold marker text, not real compressed data: the body alone then tells which file
    // was sent, and that it was sent byte for byte.
    writeFile("assets/public/dist/index.html", "<html>entry</html>");
    writeFile("assets/public/dist/index.html.br", "BR-entry");
    writeFile("assets/public/dist/index.html.gz", "GZ-entry");
    writeFile("assets/public/dist/assets/app-1a2b.js", "console.log(1)");
    writeFile("assets/public/dist/assets/app-1a2b.js.br", "BR-js");
    writeFile("assets/public/dist/assets/app-1a2b.js.gz", "GZ-js");
    writeFile("assets/public/dist/assets/only-gz.js", "plain");
    writeFile("assets/public/dist/assets/only-gz.js.gz", "GZ-only");
    writeFile("assets/public/dist/assets/app-1a2b.css", "body{}");
    writeFile("secret.txt.gz", "outside");
  }
  void TearDown() override {
    // Leave the directory before deleting it, or the process would be left in a working directory
    // that no longer exists.
    fs::current_path(before_);
    fs::remove_all(dir_);
  }

  // Builds the parts in dependency order and returns the router of server_, which the fixture
  // keeps alive. Call it once per test: a second call replaces cfg_ and pool_ while the earlier
  // server still exists.
  const http::Router& server(bool compression) {
    log::SetSink([](std::string_view) {});
    // Settings come from this map and from a .env path not expected to exist, so the machine's own
    // environment does not decide the outcome.
    config::MapEnvironment env({{"DB_HOST", "127.0.0.1"},
                                {"DB_PORT", "1"},
                                {"SERVER_COMPRESSION", compression ? "true" : "false"}});
    cfg_ = config::load(env.view(), "/nonexistent-qel/.env");
    pool_ = db::Pool::Lazy(cfg_.Database);
    repo_ = std::make_unique<i18n::LangsRepo>(*pool_);
    langs_ = std::make_unique<i18n::LangService>(*repo_);
    lanes_ = std::make_unique<Lanes>(cfg_);
    server_ = Server::New(Services{cfg_, *pool_, *langs_, *lanes_});
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(server_->Setup());
    log::ResetSink();
    return server_->App();
  }

  // Declared in the order they are built. Members are destroyed in reverse, so the server goes
  // before the lanes, services, pool and configuration it was made from.
  config::Config cfg_;
  std::unique_ptr<db::Pool> pool_;
  std::unique_ptr<i18n::LangsRepo> repo_;
  std::unique_ptr<i18n::LangService> langs_;
  std::unique_ptr<Lanes> lanes_;
  std::unique_ptr<Server> server_;
  fs::path dir_, before_;
};

TEST_F(Compression, BuildFilesGoOutAsTheCopyTheClientAccepts) {
  const http::Router& app = server(true);
  struct Case {
    // An empty acceptEncoding sends no header at all; an empty encoding or vary expects that
    // response header to be absent or empty.
    std::string target, acceptEncoding, body, encoding, vary;
  };
  // Brotli wins even when listed last, and "br;q=0, gzip" rules it out, leaving the gzip copy.
  // Vary depends on whether a copy exists, not on whether one was sent: only-gz.js asked for with
  // "br" goes out plain but still varies. "*;q=0" gets the plain file with 200, not a refusal.
  const std::vector<Case> cases = {
      {"/assets/app-1a2b.js", "gzip, deflate, br", "BR-js", "br", "Accept-Encoding"},
      {"/assets/app-1a2b.js", "gzip", "GZ-js", "gzip", "Accept-Encoding"},
      {"/assets/app-1a2b.js", "br;q=0, gzip", "GZ-js", "gzip", "Accept-Encoding"},
      {"/assets/app-1a2b.js", "", "console.log(1)", "", "Accept-Encoding"},
      {"/assets/app-1a2b.js", "identity", "console.log(1)", "", "Accept-Encoding"},
      {"/assets/app-1a2b.js", "*;q=0", "console.log(1)", "", "Accept-Encoding"},
      {"/assets/only-gz.js", "br", "plain", "", "Accept-Encoding"},
      {"/assets/only-gz.js", "br, gzip", "GZ-only", "gzip", "Accept-Encoding"},
      {"/assets/app-1a2b.css", "br, gzip", "body{}", "", ""},  // no copies: nothing varies
      {"/", "br", "BR-entry", "br", "Accept-Encoding"},
      {"/index.html", "gzip", "GZ-entry", "gzip", "Accept-Encoding"},
      {"/pl/products/1", "br", "BR-entry", "br", "Accept-Encoding"},  // the entry fallback
      {"/pl/products/1", "", "<html>entry</html>", "", "Accept-Encoding"},
      {"/../secret.txt", "gzip", "GZ-entry", "gzip", "Accept-Encoding"},
  };
  for (const Case& c : cases) {
    Req req("GET", c.target);
    if (!c.acceptEncoding.empty()) req.header("Accept-Encoding", c.acceptEncoding);
    http::Response r = CallRouter(app, req);
    std::string what = c.target + " / " + c.acceptEncoding;
    EXPECT_EQ(r.status, 200) << what;
    EXPECT_EQ(r.body, c.body) << what;
    EXPECT_EQ(Header(r, "Content-Encoding"), c.encoding) << what;
    EXPECT_EQ(Header(r, "Vary"), c.vary) << what;
  }
  // The type is the file's own, not that of a ".br" file.
  http::Response js = CallRouter(app, Req("GET", "/assets/app-1a2b.js").header("Accept-Encoding", "br"));
  EXPECT_NE(Header(js, "Content-Type").find("javascript"), std::string::npos);
  EXPECT_EQ(Header(js, "Cache-Control"), "public, max-age=31536000, immutable");
  // HEAD must describe the copy GET would send: 5 is the length of "GZ-js", where the plain script
  // has 14 bytes.
  http::Response head =
      CallRouter(app, Req("HEAD", "/assets/app-1a2b.js").header("Accept-Encoding", "gzip"));
  EXPECT_EQ(Header(head, "Content-Encoding"), "gzip");
  EXPECT_EQ(Header(head, "Content-Length"), "5");
  EXPECT_EQ(head.body, "");
}

TEST_F(Compression, LongJsonIsGzippedForClientsThatAcceptIt) {
  const http::Router& app = server(true);
  const std::string document(kOpenApiDocument);
  // The checks below need a document long enough to be compressed, so the test stops here if it
  // ever shrinks to 1024 bytes or less.
  ASSERT_GT(document.size(), 1024u);

  http::Response packed = CallRouter(app, Req("GET", "/openapi.json").header("Accept-Encoding", "gzip, br"));
  EXPECT_EQ(packed.status, 200);
  EXPECT_EQ(Header(packed, "Content-Encoding"), "gzip");
  EXPECT_EQ(Header(packed, "Vary"), "Accept-Encoding");
  EXPECT_LT(packed.body.size(), document.size() / 2);
  EXPECT_EQ(gunzip(packed.body), document);

  // "br" belongs among the plain cases: this JSON has no precompressed copy, and only gzip is
  // expected to be made on the fly.
  for (std::string accept : {"", "br", "gzip;q=0", "identity"}) {
    Req req("GET", "/openapi.json");
    if (!accept.empty()) req.header("Accept-Encoding", accept);
    http::Response plain = CallRouter(app, req);
    EXPECT_EQ(Header(plain, "Content-Encoding"), "") << accept;
    EXPECT_EQ(Header(plain, "Vary"), "Accept-Encoding") << accept;  // it would vary
    EXPECT_EQ(plain.body, document) << accept;
  }

  // An error is answered by the layers above, as it always was.
  http::Response missing =
      CallRouter(app, Req("GET", "/assets/app-old.js").header("Accept-Encoding", "gzip"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(Header(missing, "Content-Encoding"), "");
  EXPECT_NE(test::JsonBody(missing).at("error").as_string().find("app-old.js"), std::string::npos);

  // A short answer is sent as it is and does not vary.
  http::Response health = CallRouter(app, Req("GET", "/health").header("Accept-Encoding", "gzip"));
  EXPECT_EQ(health.status, 200);
  EXPECT_LT(health.body.size(), 1024u);
  EXPECT_EQ(Header(health, "Content-Encoding"), "");
  // Searches instead of comparing with "", so a Vary naming some other header would still pass.
  EXPECT_EQ(Header(health, "Vary").find("Accept-Encoding"), std::string::npos);
}

// A range names bytes of the identity body, so a range request gets exactly today's answer.
TEST_F(Compression, RangeRequestsAreLeftAsTheyWere) {
  const http::Router& app = server(true);
  // One target for each way of answering: JSON, a build file, the entry page and the entry
  // fallback.
  for (std::string target : {"/openapi.json", "/assets/app-1a2b.js", "/", "/pl/products/1"}) {
    http::Response ranged = CallRouter(
        app, Req("GET", target).header("Accept-Encoding", "gzip, br").header("Range", "bytes=0-3"));
    EXPECT_EQ(ranged.status, 200) << target;
    EXPECT_EQ(Header(ranged, "Content-Encoding"), "") << target;
    EXPECT_EQ(Header(ranged, "Content-Range"), "") << target;
    // Finding a whole word shows that the range was not applied: bytes 0-3 of the script would be
    // just "cons", without "console".
    EXPECT_NE(ranged.body.find(target == "/openapi.json" ? "openapi" : target.starts_with("/assets")
                                                                          ? "console"
                                                                          : "entry"),
              std::string::npos)
        << target;
  }
}

TEST_F(Compression, OffSendsEveryAnswerAsToday) {
  const http::Router& app = server(false);
  for (std::string target : {"/openapi.json", "/assets/app-1a2b.js", "/", "/pl/products/1"}) {
    http::Response r = CallRouter(app, Req("GET", target).header("Accept-Encoding", "gzip, br"));
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(Header(r, "Content-Encoding"), "") << target;
    EXPECT_EQ(Header(r, "Vary").find("Accept-Encoding"), std::string::npos) << target;
    // Every precompressed copy in the fixture starts with "BR-" or "GZ-", so the absence of both
    // shows that no copy was sent.
    EXPECT_EQ(r.body.find("BR-"), std::string::npos) << target;
    EXPECT_EQ(r.body.find("GZ-"), std::string::npos) << target;
  }
  // The loop looks only at status, headers and markers; this compares the whole document byte for
  // byte.
  EXPECT_EQ(CallRouter(app, Req("GET", "/openapi.json").header("Accept-Encoding", "gzip")).body,
            std::string(kOpenApiDocument));
}

}  // namespace
}  // namespace qel::api
