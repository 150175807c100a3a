// The version lookup over real repositories built with the git command line: tags on the line,
// on later commits and forks, annotated tags, merges, no repository, the build stamp rules, and
// the cache the request path reads (refreshed in the background).
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json/serialize.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "version/info_cache.hpp"
#include "version/version.hpp"

namespace qel::version {
namespace {

namespace fs = std::filesystem;

// The fixture tests build a throwaway repository through sh(), move the process into it, and
// compare what getGitInfo, GetInfoFor or InfoCache reports with hashes that git itself printed.
// The lookup takes no path, so the process's current directory is its hidden input: a test has to
// change into root_ before it looks anything up or constructs a cache. SetUp and TearDown save and
// restore that directory around each fixture test. The last test needs no repository and checks
// only the text and JSON forms.
class VersionGit : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps test processes running at the same time out of each other's
    // repositories.
    root_ = fs::temp_directory_path() /
            ("qel-version-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids get reused, so a directory left by a killed run could otherwise bring old
    // commits and tags into this test.
    fs::remove_all(root_);
    fs::create_directories(root_);
    before_ = fs::current_path();
  }
  void TearDown() override {
    // Leave before deleting: a process sitting in a removed directory would make the
    // current_path() call in the next SetUp throw.
    fs::current_path(before_);
    fs::remove_all(root_);
  }

  // Runs a shell command in the test directory; returns its trimmed standard output.
  std::string sh(const std::string& cmd) {
    // HOME and GIT_CONFIG_NOSYSTEM shut out the user's and the machine's git settings, and the
    // fixed identity lets commits succeed without any. The parentheses make the redirect cover
    // every command in a chained cmd.
    std::string full = "cd '" + root_.string() +
                       "' && export GIT_CONFIG_NOSYSTEM=1 HOME='" + root_.string() +
                       "' GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t "
                       "GIT_COMMITTER_EMAIL=t@t && (" + cmd + ") 2>/dev/null";
    std::string out;
    FILE* p = ::popen(full.c_str(), "r");
    if (p == nullptr) {
      ADD_FAILURE() << "popen failed";
      return {};
    }
    std::array<char, 256> buf;
    while (std::fgets(buf.data(), buf.size(), p) != nullptr) out += buf.data();
    // Standard error is discarded, so the exit status is the only sign of a failed command. The
    // check is non-fatal: the test runs on, with cmd named in the report.
    int rc = ::pclose(p);
    EXPECT_EQ(rc, 0) << cmd;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  // Naming the branch matters because later steps check out main by name, whatever git's default
  // is.
  void init() { sh("git init -q -b main . && git config commit.gpgsign false"); }
  // An empty commit; returns its full hash.
  std::string commit(const std::string& msg) {
    // No files are needed, only history. The message is placed inside single quotes, so it must
    // not contain one.
    sh("git commit -q --allow-empty -m '" + msg + "'");
    return sh("git rev-parse HEAD");
  }
  std::pair<std::string, std::string> lookupHere() {
    fs::current_path(root_);
    return getGitInfo();
  }

  fs::path root_, before_;
};

using Pair = std::pair<std::string, std::string>;

TEST_F(VersionGit, NoRepositoryGivesNothing) {
  EXPECT_EQ(lookupHere(), Pair());
  fs::current_path(root_);
  // An empty stamp sends the lookup to git; with no repository both names stay empty, yet the date
  // is still filled in.
  Info info = GetInfoFor(Stamp{});
  EXPECT_EQ(info.Version, "");
  EXPECT_EQ(info.Commit, "");
  EXPECT_TRUE(std::regex_match(
      info.BuildDate, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2}))")))
      << info.BuildDate;
}

TEST_F(VersionGit, RepositoryWithoutCommitsGivesNothing) {
  init();
  EXPECT_EQ(lookupHere(), Pair());
}

TEST_F(VersionGit, NoTagsGivesTheShortHashTwice) {
  init();
  commit("a");
  std::string head = commit("b");
  EXPECT_EQ(lookupHere(), Pair(head.substr(0, 7), head.substr(0, 7)));
}

TEST_F(VersionGit, GreatestNameInByteOrderAmongTagsOnTheLine) {
  init();
  commit("a");
  sh("git tag v1.10.0");
  commit("b");
  sh("git tag v1.9.0");
  std::string head = commit("c");
  // Both names share "v1." and then '9' sorts above '1', so v1.9.0 beats v1.10.0; a numeric
  // comparison would choose the other.
  EXPECT_EQ(lookupHere(), Pair("v1.9.0", head.substr(0, 7)));
}

TEST_F(VersionGit, TagOnALaterCommitCounts) {
  init();
  std::string a = commit("a");
  commit("b");
  sh("git tag v2.0.0");
  // HEAD now sits on the first commit while the tag is on its child: the name comes from the later
  // commit, the hash from HEAD.
  sh("git checkout -q --detach " + a);
  EXPECT_EQ(lookupHere(), Pair("v2.0.0", a.substr(0, 7)));
}

TEST_F(VersionGit, TagOnAForkCounts) {
  init();
  commit("a");
  sh("git checkout -q -b feature");
  commit("f");
  // The tagged commit is not an ancestor of main's head; the two lines only meet at the first
  // commit.
  sh("git tag v3.0.0-feature");
  sh("git checkout -q main");
  std::string head = commit("b");
  EXPECT_EQ(lookupHere(), Pair("v3.0.0-feature", head.substr(0, 7)));
}

TEST_F(VersionGit, TagsOfUnrelatedHistoryOrOnlyBehindASecondParentDoNotCount) {
  init();
  commit("a");
  // An orphan branch starts with a parentless commit, so it shares no commit with main.
  sh("git checkout -q --orphan other && git commit -q --allow-empty -m x && git tag z-orphan");
  sh("git checkout -q main");
  std::string b = commit("b");
  EXPECT_EQ(lookupHere(), Pair(b.substr(0, 7), b.substr(0, 7)));
  // Merged in as a second parent: still not on HEAD's first-parent line.
  sh("git merge -q --no-edit --allow-unrelated-histories other");
  std::string merge = sh("git rev-parse HEAD");
  EXPECT_EQ(lookupHere(), Pair(merge.substr(0, 7), merge.substr(0, 7)));
}

TEST_F(VersionGit, AnnotatedTagsAreSkipped) {
  init();
  std::string head = commit("a");
  // An annotated tag's ref points to a tag object instead of the commit. v9.9.9 would sort above
  // v1.0.0, so the second expectation shows it is passed over even when another tag exists.
  sh("git tag -a -m release v9.9.9");
  EXPECT_EQ(lookupHere(), Pair(head.substr(0, 7), head.substr(0, 7)));
  sh("git tag v1.0.0");
  EXPECT_EQ(lookupHere(), Pair("v1.0.0", head.substr(0, 7)));
}

TEST_F(VersionGit, NestedTagNamesKeepTheirPath) {
  init();
  std::string head = commit("a");
  sh("git tag release/v1");
  // The whole name below refs/tags is expected, not just the last part "v1".
  EXPECT_EQ(lookupHere(), Pair("release/v1", head.substr(0, 7)));
}

TEST_F(VersionGit, ParentDirectoriesAreNotSearched) {
  init();
  commit("a");
  fs::create_directories(root_ / "sub");
  // The repository is one level up, where the git command line would find it.
  fs::current_path(root_ / "sub");
  EXPECT_EQ(getGitInfo(), Pair());
}

TEST_F(VersionGit, StampRules) {
  init();
  std::string head = commit("a");
  sh("git tag v5");
  fs::current_path(root_);
  // A release name is kept as stamped, with its commit and date.
  Info stamped = GetInfoFor(Stamp{"1.4.2", "abcdef0", "2026-01-01T00:00:00Z"});
  EXPECT_EQ(stamped.Version, "1.4.2");
  EXPECT_EQ(stamped.Commit, "abcdef0");
  EXPECT_EQ(stamped.BuildDate, "2026-01-01T00:00:00Z");
  // "(devel)", "unknown" and empty ask git, whose answer replaces the stamped commit too.
  for (std::string_view v : {"(devel)", "unknown", ""}) {
    // "zzzzzzz" is not hexadecimal, so it cannot be mistaken for a real hash if it survives.
    Info info = GetInfoFor(Stamp{v, "zzzzzzz", ""});
    EXPECT_EQ(info.Version, "v5") << v;
    EXPECT_EQ(info.Commit, head.substr(0, 7)) << v;
    EXPECT_FALSE(info.BuildDate.empty());
  }
  // Outside a repository the stamped values stay.
  fs::create_directories(root_ / "elsewhere");
  // This directory lies inside root_, but counts as outside because the lookup does not climb to
  // parents.
  fs::current_path(root_ / "elsewhere");
  Info kept = GetInfoFor(Stamp{"unknown", "c0ffee1", ""});
  EXPECT_EQ(kept.Version, "unknown");
  EXPECT_EQ(kept.Commit, "c0ffee1");
}

// Polls `cache` for up to five seconds until it reports `version`.
bool becomes(const InfoCache& cache, const std::string& version) {
  for (int i = 0; i < 100; ++i) {
    if (cache.Current().Version == version) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST_F(VersionGit, CacheReadsAtOnceAndFollowsTheRepositoryInTheBackground) {
  init();
  std::string a = commit("a");
  sh("git tag v1");
  fs::current_path(root_);
  InfoCache cache(Stamp{}, std::chrono::milliseconds(50));
  // No polling here: the first answer must already be complete.
  EXPECT_EQ(cache.Current().Version, "v1");
  EXPECT_EQ(cache.Current().Commit, a.substr(0, 7));
  sh("git tag v2");
  EXPECT_TRUE(becomes(cache, "v2"));
  std::string b = commit("b");
  // The new commit has no tag, so the version stays v2 and becomes() could not notice the change;
  // the loop watches the hash instead.
  for (int i = 0; i < 100 && cache.Current().Commit != b.substr(0, 7); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(cache.Current().Commit, b.substr(0, 7));
}

TEST_F(VersionGit, CacheWithoutRefreshKeepsItsFirstRead) {
  init();
  commit("a");
  sh("git tag v1");
  fs::current_path(root_);
  // A zero interval turns the background refresh off. Current() is first called after v2 exists,
  // so expecting v1 means the read happens during construction.
  InfoCache cache(Stamp{"(devel)", "", ""}, std::chrono::milliseconds(0));
  sh("git tag v2");
  // Gives an unwanted refresh time to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(cache.Current().Version, "v1");
  EXPECT_EQ(GetInfoFor(Stamp{"(devel)", "", ""}).Version, "v2");  // the uncached lookup
}

TEST_F(VersionGit, CacheKeepsTheStampRules) {
  init();
  commit("a");
  sh("git tag v5");
  fs::current_path(root_);
  // A usable stamp is reported as stamped, the repository notwithstanding.
  InfoCache stamped(Stamp{"1.4.2", "abcdef0", "2026-01-01T00:00:00Z"});
  Info s = stamped.Current();
  EXPECT_EQ(s.Version, "1.4.2");
  EXPECT_EQ(s.Commit, "abcdef0");
  EXPECT_EQ(s.BuildDate, "2026-01-01T00:00:00Z");
  // No stamped date: each answer carries the time it was made.
  InfoCache unstamped(Stamp{"unknown", "c0ffee1", ""});
  std::string first = unstamped.Current().BuildDate;
  // The date text has whole seconds, so waiting longer than one second guarantees a different
  // string.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Info later = unstamped.Current();
  EXPECT_NE(later.BuildDate, first);
  EXPECT_EQ(later.Version, "v5");
}

TEST(VersionText, StringAndJson) {
  Info info{"v1.2.3", "abc1234", "2026-12-22T10:00:00+01:00"};
  // The date keeps its own offset, with no conversion to UTC, and the last line ends in a newline
  // too.
  EXPECT_EQ(String(info), "Version: v1.2.3\nCommit: abc1234\nBuild Date: 2026-12-22T10:00:00+01:00\n");
  // Serialized text is compared exactly, so key order counts as well as names and values.
  EXPECT_EQ(boost::json::serialize(ToJson(info)),
            R"({"version":"v1.2.3","commit":"abc1234","build_date":"2026-12-22T10:00:00+01:00"})");
}

}  // namespace
}  // namespace qel::version
