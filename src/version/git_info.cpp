// The git lookup over libgit2: HEAD, first parents and the references under refs/tags/.
#include <git2.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <string>
#include <unordered_set>

#include "core/io_thread.hpp"
#include "version/version.hpp"

namespace qel::version {
namespace {

struct RepoFree {
  void operator()(git_repository* r) const { git_repository_free(r); }
};
struct CommitFree {
  void operator()(git_commit* c) const { git_commit_free(c); }
};
struct RefFree {
  void operator()(git_reference* r) const { git_reference_free(r); }
};
struct RefIterFree {
  void operator()(git_reference_iterator* i) const { git_reference_iterator_free(i); }
};
using Repo = std::unique_ptr<git_repository, RepoFree>;
using Commit = std::unique_ptr<git_commit, CommitFree>;
using Ref = std::unique_ptr<git_reference, RefFree>;
using RefIter = std::unique_ptr<git_reference_iterator, RefIterFree>;

// libgit2 keeps process-wide state; it is set up once and kept for the life of the process.
void ensureLibgit2() {
  // Initialization of a local static runs once even when threads arrive together.
  static const int once = git_libgit2_init();
  (void)once;
}

// The raw bytes may include zeros, hence the explicit length.
std::string oidKey(const git_oid* id) {
  return std::string(reinterpret_cast<const char*>(id->id), GIT_OID_RAWSZ);
}

std::string shortHash(const git_oid* id) {
  // git_oid_tostr() ends the text with a NUL, which needs the extra byte.
  char hex[GIT_OID_HEXSZ + 1];
  git_oid_tostr(hex, sizeof hex, id);
  return std::string(hex, 7);
}

Commit lookupCommit(git_repository* repo, const git_oid* id) {
  git_commit* c = nullptr;
  if (git_commit_lookup(&c, repo, id) != 0) return nullptr;
  return Commit(c);
}

// Null for a root commit and for a parent that can't be read alike, so the walks below simply end
// there.
Commit firstParent(const git_commit* c) {
  if (git_commit_parentcount(c) == 0) return nullptr;
  git_commit* p = nullptr;
  if (git_commit_parent(&p, c, 0) != 0) return nullptr;
  return Commit(p);
}

// HEAD and its first-parent ancestors, by raw hash.
std::unordered_set<std::string> firstParentLine(Commit head) {
  std::unordered_set<std::string> line;
  for (Commit c = std::move(head); c; c = firstParent(c.get())) {
    line.insert(oidKey(git_commit_id(c.get())));
  }
  return line;
}

// True when the first-parent chain from the commit the tag names meets `ancestry`.
bool tagMeetsLine(git_repository* repo, const git_reference* ref,
                  const std::unordered_set<std::string>& ancestry) {
  const git_oid* target = git_reference_target(ref);
  if (target == nullptr) return false;  // a symbolic reference names no commit itself
  // An annotated tag's reference names a tag object, which is no commit: skipped.
  for (Commit c = lookupCommit(repo, target); c; c = firstParent(c.get())) {
    if (ancestry.contains(oidKey(git_commit_id(c.get())))) return true;
  }
  return false;
}

}  // namespace

// Failures before HEAD is resolved return two empty strings, which StampedOrFromGit() takes as
// nothing found. From then on the short hash also stands in for the version.
std::pair<std::string, std::string> getGitInfo() {
  RefuseBlockingOnIoThread("git lookup");
  ensureLibgit2();
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return {};

  git_repository* rawRepo = nullptr;
  // NO_SEARCH keeps libgit2 from climbing to parent directories, so an enclosing repository is not
  // picked up.
  if (git_repository_open_ext(&rawRepo, cwd, GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
    return {};
  }
  // Declared before the iterator and the commits, so it is freed after them.
  Repo repo(rawRepo);

  git_oid headId;
  // Follows a symbolic HEAD to its commit; fails on a branch without commits.
  if (git_reference_name_to_id(&headId, repo.get(), "HEAD") != 0) return {};
  const std::string commitHash = shortHash(&headId);

  git_reference_iterator* rawIter = nullptr;
  if (git_reference_iterator_new(&rawIter, repo.get()) != 0) return {commitHash, commitHash};
  RefIter refs(rawIter);

  Commit head = lookupCommit(repo.get(), &headId);
  if (!head) return {commitHash, commitHash};
  // Collected once, so each tag's walk needs only a set lookup per commit.
  const std::unordered_set<std::string> ancestry = firstParentLine(std::move(head));

  constexpr std::string_view kTagPrefix = "refs/tags/";
  std::string latestTag;
  for (;;) {
    git_reference* rawRef = nullptr;
    int rc = git_reference_next(&rawRef, refs.get());
    if (rc == GIT_ITEROVER) break;
    // An iteration error drops any tag found so far, as the greatest can't be known from a partial
    // list.
    if (rc != 0) return {commitHash, commitHash};
    Ref ref(rawRef);
    std::string_view name = git_reference_name(ref.get());
    if (!name.starts_with(kTagPrefix)) continue;
    if (!tagMeetsLine(repo.get(), ref.get(), ancestry)) continue;
    // name points into the reference, which is freed at the end of this pass, so the tag is
    // copied.
    std::string tag(name.substr(kTagPrefix.size()));
    // Plain string order, not version order: "v1.9" is greater than "v1.10".
    if (latestTag.empty() || tag > latestTag) latestTag = std::move(tag);
  }
  if (latestTag.empty()) return {commitHash, commitHash};
  return {latestTag, commitHash};
}

}  // namespace qel::version
