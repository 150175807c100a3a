// Static files: cache header as given, directory index, pass-on without a file, and nothing
// outside the directory ever served (.., encoded or not, symlinks leading out).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "http/static_files.hpp"
#include "support/http_call.hpp"

namespace qel::http {
namespace {

namespace fs = std::filesystem;
using test::CallRouter;
using test::Header;
using test::Req;

// Builds a small directory tree on disk, mounts ServeStatic over it on a router, and judges the
// answers that CallRouter brings back. SetUp writes the files and then registers the routes; the
// fixture's tests send requests through that shared router_, and TearDown deletes the tree. A last
// route answers "fallback", so that body means the static handlers passed the request on.
constexpr std::string_view kCache = "public, max-age=2592000";

class StaticFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("qel_static_" + std::to_string(::getpid()));
    // Clears what a crashed run with the same process id may have left; create_symlink throws if
    // the link already exists.
    fs::remove_all(base_);
    root_ = base_ / "public";
    fs::create_directories(root_ / "img");
    fs::create_directories(root_ / "docs");
    fs::create_directories(root_ / "empty");
    write(root_ / "index.html", "<html>root</html>");
    write(root_ / "app.js", "console.log(1)");
    write(root_ / "img" / "favicon.ico", "ICO");
    write(root_ / "docs" / "index.html", "docs index");
    // Sits beside root_, one level up, so the text SECRET in a body proves that a request got out.
    write(base_ / "secret.txt", "SECRET");
    fs::create_symlink(base_ / "secret.txt", root_ / "leak.txt");
    fs::create_directory_symlink(base_, root_ / "up");
    fs::create_symlink(root_ / "app.js", root_ / "alias.js");

    // The prefix is cut before the lookup: /assets/img/favicon.ico becomes img/favicon.ico under
    // root_.
    router_.get("/assets/*", [this](Context& c) { return ServeStatic(c, root_, "/assets", ""); });
    router_.get("/*", [this](Context& c) { return ServeStatic(c, root_, "/", kCache); });
    // Has the same pattern as the route before it and must come after it, or it would answer
    // before any file was looked up.
    router_.get("/*", [](Context& c) -> Result<void> {
      c.send("fallback", "text/plain");
      return {};
    });
  }
  void TearDown() override { fs::remove_all(base_); }

  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // request reads it.
  static void write(const fs::path& p, std::string_view text) { std::ofstream(p) << text; }

  fs::path base_, root_;
  Router router_;
};

TEST_F(StaticFiles, ServesFilesWithTypeAndTheGivenCacheHeader) {
  auto res = CallRouter(router_, Req("GET", "/app.js"));
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "console.log(1)");
  EXPECT_EQ(Header(res, "Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(Header(res, "Cache-Control"), kCache);

  auto ico = CallRouter(router_, Req("GET", "/assets/img/favicon.ico"));
  EXPECT_EQ(ico.body, "ICO");
  EXPECT_EQ(Header(ico, "Content-Type"), "image/x-icon");
  EXPECT_EQ(Header(ico, "Cache-Control"), "");

  auto head = CallRouter(router_, Req("HEAD", "/app.js"));
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  // HEAD reports the length GET would send: console.log(1) has 14 characters.
  EXPECT_EQ(Header(head, "Content-Length"), "14");
}

TEST_F(StaticFiles, DirectoriesServeTheirIndexAndNeverAListing) {
  EXPECT_EQ(CallRouter(router_, Req("GET", "/")).body, "<html>root</html>");
  EXPECT_EQ(CallRouter(router_, Req("GET", "/docs")).body, "docs index");
  EXPECT_EQ(CallRouter(router_, Req("GET", "/docs/")).body, "docs index");
  // img holds just favicon.ico, so without an index.html the request passes on.
  EXPECT_EQ(CallRouter(router_, Req("GET", "/img/")).body, "fallback");
  EXPECT_EQ(CallRouter(router_, Req("GET", "/empty")).body, "fallback");
}

TEST_F(StaticFiles, MissingFilesPassOnWithTheAnswerUndone) {
  auto res = CallRouter(router_, Req("GET", "/settings/profile"));
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "fallback");
  // An empty value shows that no cache header was set before the file was found missing.
  EXPECT_EQ(Header(res, "Cache-Control"), "");
  EXPECT_EQ(Header(res, "Content-Type"), "text/plain");
}

TEST_F(StaticFiles, NothingOutsideTheDirectoryIsServed) {
  // One decoding turns %2e%2e into .. but %252e%252e into the plain name %2e%2e, which matches no
  // file.
  const std::vector<std::string> attempts = {
      "/../secret.txt",
      "/img/../../secret.txt",
      "/%2e%2e/secret.txt",
      "/%2E%2E%2Fsecret.txt",
      "/img/..%2f..%2fsecret.txt",
      "/assets/../secret.txt",
      "/assets/%2e%2e/secret.txt",
      "/leak.txt",
      "/up/secret.txt",
      "/secret.txt%00.html",
      "/%252e%252e/secret.txt",
  };
  for (const std::string& target : attempts) {
    auto res = CallRouter(router_, Req("GET", target));
    EXPECT_EQ(res.body.find("SECRET"), std::string::npos) << target;
    // Stricter than the check above: an error page would hold no SECRET either, yet fail here.
    EXPECT_EQ(res.body, "fallback") << target;
  }
  // A symlink that stays inside is an ordinary file.
  EXPECT_EQ(CallRouter(router_, Req("GET", "/alias.js")).body, "console.log(1)");
}

TEST_F(StaticFiles, AMissingDirectoryPassesOn) {
  Router r;
  r.get("/*", [](Context& c) { return ServeStatic(c, "/nonexistent/qel/dir", "/", ""); });
  r.get("/*", [](Context& c) -> Result<void> {
    c.send("next");
    return {};
  });
  EXPECT_EQ(CallRouter(r, Req("GET", "/index.html")).body, "next");
}

}  // namespace
}  // namespace qel::http
