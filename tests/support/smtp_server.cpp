/*
 * Runs a Python mail server as a child process and reads back what it received, decodes MIME
 * through a second Python script, and makes short-lived TLS certificates with openssl. The
 * SmtpServer constructor starts the script on a fresh directory and waits for its port line; a
 * test then sends with emailConfig() and collects with messages() or waitForMessages(), both of
 * which go through ReadMaildir. Child processes are started by spawnWithStdout, and QEL_SOURCE_DIR
 * must be set wherever a script is run.
 */
#include "support/smtp_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qel::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string sourceDir() {
  const char* dir = std::getenv("QEL_SOURCE_DIR");
  if (dir == nullptr || *dir == '\0') throw std::runtime_error("QEL_SOURCE_DIR is not set");
  return dir;
}

std::string randomHex(size_t bytes) {
  std::random_device rd;
  std::string out;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < bytes; ++i) {
    unsigned v = rd() & 0xff;
    // Each byte gives two digits: 0xa7 becomes "a7".
    out += kDigits[v >> 4];
    out += kDigits[v & 15];
  }
  return out;
}

// Directories made for the whole process (certificates), removed when it ends.
struct ProcessDirs {
  std::mutex mu;
  std::vector<std::string> dirs;
  // Runs at normal process exit, as the one instance is a function-local static.
  ~ProcessDirs() {
    std::error_code ec;
    for (const auto& d : dirs) fs::remove_all(d, ec);
  }
};
ProcessDirs& processDirs() {
  static ProcessDirs dirs;
  return dirs;
}

// Starts argv[0] with stdout on a pipe; returns the pid and the pipe's read end.
std::pair<pid_t, int> spawnWithStdout(const std::vector<std::string>& args,
                                      bool quietStderr = false) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  if (quietStderr) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char*> argv;
  // posix_spawn wants char* entries; they point into args, which outlives the call. It does no
  // PATH search, so args[0] must be a path.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go, or the reader would never see end of file after the child
  // exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start " + args[0]);
  }
  return {pid, fds[0]};
}

// Reads from fd until `done(text)` holds, EOF, or the deadline.
std::string readUntil(int fd, Clock::time_point deadline,
                      const std::function<bool(const std::string&)>& done) {
  std::string text;
  char buf[4096];
  while (!done(text)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an error just ends the reading, so callers get whatever has arrived and must
    // judge it themselves.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

int waitExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal gives -1, which runProgram counts as a failure like any other nonzero
  // result.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program to its end; its standard output, or throws when it fails.
std::string runProgram(const std::vector<std::string>& args, bool quietStderr = false) {
  auto [pid, fd] = spawnWithStdout(args, quietStderr);
  // The condition never holds, so this reads to end of file or for 60 seconds.
  std::string out = readUntil(fd, Clock::now() + std::chrono::seconds(60),
                              [](const std::string&) { return false; });
  // Closed before the wait, so a program still writing fails on its next write instead of blocking
  // on a full pipe.
  close(fd);
  if (waitExit(pid) != 0) throw std::runtime_error(args[0] + " failed");
  return out;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Accepts null, so the result of if_contains can be passed straight in; a missing key or a
// non-string value reads as empty.
std::string str(const boost::json::value* v) {
  return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

std::string MakeTempDir(std::string_view prefix) {
  const char* base = std::getenv("QEL_TEST_TMP");
  std::string tmpl =
      std::string(base != nullptr && *base ? base : "/tmp") + "/" + std::string(prefix) + ".XXXXXX";
  // mkdtemp writes the chosen name over the X's in tmpl itself. Removing the directory is up to
  // the caller.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + tmpl);
  return tmpl;
}

SmtpServer::SmtpServer(SmtpServerOptions options) : options_(std::move(options)) {
  // 12 bytes make 24 hex digits. emailConfig() hands out the same password the child is started
  // with.
  if (options_.password.empty()) options_.password = randomHex(12);
  dir_ = MakeTempDir("qel-smtp");
  maildir_ = dir_ + "/mail";
  std::vector<std::string> args = {
      "/usr/bin/python3", sourceDir() + "/tests/support/smtp_server.py",
      "--maildir",        maildir_,
      "--user",           options_.user,
      "--password",       options_.password,
      "--die-with-parent"};
  if (!options_.certFile.empty()) {
    // requireStartTls counts only together with a certificate.
    args.insert(args.end(), {"--tls-cert", options_.certFile, "--tls-key", options_.keyFile});
    if (options_.requireStartTls) args.emplace_back("--require-starttls");
  }
  if (!options_.offerAuth) args.emplace_back("--no-auth");
  auto [pid, fd] = spawnWithStdout(args);
  pid_ = pid;
  std::string out = readUntil(fd, Clock::now() + std::chrono::seconds(15),
                              [](const auto& t) { return t.find('\n') != std::string::npos; });
  close(fd);
  // "PORT 40123" gives 40123; text that is not a number gives 0 and is refused below.
  if (out.starts_with("PORT ")) port_ = std::atoi(out.c_str() + 5);
  if (port_ <= 0) {
    // A destructor does not run for an object whose constructor throws, so the child and the
    // directory are released here.
    stop();
    throw std::runtime_error("the test SMTP server did not start: " + out);
  }
}

SmtpServer::~SmtpServer() { stop(); }

// Clearing pid_ and dir_ makes a second call harmless. The child is reaped before its directory is
// removed, so it cannot write there during the removal.
void SmtpServer::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitExit(pid_);
    pid_ = -1;
  }
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    dir_.clear();
  }
}

config::EmailConfig SmtpServer::emailConfig() const {
  config::EmailConfig c;
  c.SMTPHost = "127.0.0.1";
  c.SMTPPort = port_;
  c.SMTPUser = options_.user;
  c.SMTPPassword = options_.password;
  c.FromEmail = "no-reply@qel.test";
  c.FromName = "Zoreziva";
  c.AdminEmail = "admin@qel.test";
  c.Enabled = true;
  return c;
}

std::vector<ReceivedMail> SmtpServer::messages() const { return ReadMaildir(maildir_); }

std::vector<ReceivedMail> SmtpServer::waitForMessages(size_t count,
                                                      std::chrono::milliseconds timeout) const {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    auto got = messages();
    // On timeout the list may be shorter than count, and it can also be longer, so callers check
    // its size.
    if (got.size() >= count || Clock::now() >= deadline) return got;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<ReceivedMail> ReadMaildir(const std::string& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  // With ec a directory that does not exist yet gives an empty range, hence no mails, instead of
  // an exception.
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() == ".eml") files.push_back(e.path());
  }
  // Directory order is unspecified; sorting by path makes the result repeatable.
  std::sort(files.begin(), files.end());
  std::vector<ReceivedMail> mails;
  for (const auto& f : files) {
    ReceivedMail m;
    m.raw = readFile(f);
    fs::path factsFile = f;
    // Each "x.eml" needs a complete "x.json" beside it by the time it is listed, since parsing a
    // missing or empty one throws.
    factsFile.replace_extension(".json");
    boost::json::value facts = boost::json::parse(readFile(factsFile));
    const auto& o = facts.as_object();
    m.mailFrom = str(o.if_contains("mail_from"));
    m.authLogin = str(o.if_contains("auth_login"));
    if (const auto* r = o.if_contains("rcpt_tos"); r != nullptr && r->is_array()) {
      for (const auto& v : r->as_array()) m.rcptTos.push_back(str(&v));
    }
    if (const auto* t = o.if_contains("tls"); t != nullptr && t->is_bool()) m.tls = t->as_bool();
    mails.push_back(std::move(m));
  }
  return mails;
}

std::string DecodedMail::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() || it->second.empty() ? std::string() : it->second.front();
}

DecodedMail DecodeMime(std::string_view raw) {
  std::string dir = MakeTempDir("qel-mime");
  std::string file = dir + "/mail.eml";
  {
    // The inner scope closes the stream, so all bytes are in the file before the script opens it.
    std::ofstream out(file, std::ios::binary);
    out.write(raw.data(), static_cast<std::streamsize>(raw.size()));
  }
  std::string json;
  try {
    json = runProgram({"/usr/bin/python3", sourceDir() + "/tests/support/mime_decode.py", file});
  } catch (...) {
    // Covers a script that cannot start as well as one that fails; the directory goes and the
    // error travels on.
    fs::remove_all(dir);
    throw;
  }
  fs::remove_all(dir);
  boost::json::value v = boost::json::parse(json);
  const auto& o = v.as_object();
  DecodedMail d;
  // headers and defects are required, as at() throws without them; the fields in between fall back
  // to empty. A repeated header keeps its values in order.
  for (const auto& [name, values] : o.at("headers").as_object()) {
    for (const auto& value : values.as_array()) d.headers[std::string(name)].push_back(str(&value));
  }
  d.fromName = str(o.if_contains("from_name"));
  d.fromAddress = str(o.if_contains("from_address"));
  d.contentType = str(o.if_contains("content_type"));
  d.charset = str(o.if_contains("charset"));
  d.transferEncoding = str(o.if_contains("transfer_encoding"));
  d.body = str(o.if_contains("body"));
  for (const auto& defect : o.at("defects").as_array()) d.defects.push_back(str(&defect));
  return d;
}

TestCertificate MakeTestCertificate() {
  std::string dir = MakeTempDir("qel-cert");
  {
    // Registered before openssl runs, so the directory is removed at exit even if that fails. It
    // must outlast this call because the caller gets paths into it.
    std::lock_guard lock(processDirs().mu);
    processDirs().dirs.push_back(dir);
  }
  TestCertificate c{dir + "/cert.pem", dir + "/key.pem"};
  runProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
              c.keyFile, "-out", c.certFile, "-days", "2", "-subj", "/CN=localhost", "-addext",
              "subjectAltName=DNS:localhost,IP:127.0.0.1", "-batch"},
             /*quietStderr=*/true);
  return c;
}

}  // namespace qel::test
