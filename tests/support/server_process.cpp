/*
 * Starts the server binary as a child with its output on two pipes, watches and ends it, and
 * speaks plain HTTP/1.1 to it over blocking sockets. The constructor forks and starts one reader
 * thread per pipe; these append to out_ and err_ under mu_, which the text getters and
 * WaitForOutput also take. running() fills in status_ when it reaps the child, and signalling and
 * waiting depend on that value. pid_ and status_ have no lock, so the calls that use them belong
 * on one thread.
 */
#include "support/server_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "core/text.hpp"

extern char** environ;

namespace qel::test {
namespace {

using Clock = std::chrono::steady_clock;

int connectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads until the peer closes or the deadline passes.
std::string readUntilClosed(int fd, Clock::time_point deadline) {
  std::string out;
  char buf[16384];
  while (true) {
    // Worked out afresh each round, so a peer that trickles bytes cannot stretch the deadline. The
    // cast rounds down: with under 1 ms left it gives 0 and the loop ends.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::vector<std::string> childEnvironment(const ServerProcessOptions& o) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    size_t eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(kv.substr(0, eq));
    // QEL_IO_STALL_*: scripts/test makes a stalled I/O thread of the server fail the suite.
    bool keep = o.inheritEnvironment || key == "PATH" || key == "TZ" || key == "HOME" ||
                key.ends_with("SAN_OPTIONS") || key.starts_with("QEL_IO_STALL_");
    if (keep) env[key] = std::string(kv.substr(eq + 1));
  }
  // Applied last, so a value from the options replaces an inherited one; the map leaves one entry
  // per key.
  for (const auto& [k, v] : o.env) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

}  // namespace

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then reads the choice back. The socket is closed
  // before returning so that the server can bind the port itself.
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::string ServerBinary() {
  const char* bin = std::getenv("QEL_SERVER_BIN");
  return bin ? bin : "";
}

ServerProcess::ServerProcess(ServerProcessOptions opts) {
  if (opts.binary.empty()) opts.binary = ServerBinary();
  std::vector<std::string> argv{opts.binary};
  argv.insert(argv.end(), opts.args.begin(), opts.args.end());
  std::vector<std::string> envs = childEnvironment(opts);
  // These pointers borrow from argv and envs, which must not change before execve. All of it is
  // built ahead of the fork because allocating in the child could block on a lock another thread
  // held.
  std::vector<char*> argvp, envp;
  for (auto& a : argv) argvp.push_back(a.data());
  argvp.push_back(nullptr);
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string dir = opts.workDir.empty() ? std::string(".") : opts.workDir.string();

  int outPipe[2], errPipe[2];
  // A failure here or in fork leaves pid_ at -1, so started() is false and no reader runs.
  // Close-on-exec drops the pipe ends in the child, while the dup2 copies on 1 and 2 stay open.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    // A relative binary path is resolved after this change of directory, hence against workDir.
    // Wait reports 126 when the directory cannot be entered and 127 when execve fails.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(argvp[0], argvp.data(), envp.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (pid_ < 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return;
  }
  // Each reader owns its read end and closes it. The parent's write ends are closed above, since
  // an open one would keep the readers from seeing end of file.
  outReader_ = std::thread([this, fd = outPipe[0]] { readLoop(fd, out_); });
  errReader_ = std::thread([this, fd = errPipe[0]] { readLoop(fd, err_); });
}

ServerProcess::~ServerProcess() {
  // Wait both reaps the child and joins the readers; the joins below cover the case where it timed
  // out. A std::thread destroyed while joinable would terminate the test program.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(10));
  }
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
}

void ServerProcess::readLoop(int fd, std::string& into) {
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Locked only for the append, not for the blocking read, so the text getters never wait for
    // the child to write.
    std::lock_guard lock(mu_);
    into.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
}

bool ServerProcess::running() {
  // waitpid hands out an exit status once, so a known one must be kept and checked before asking
  // again.
  if (pid_ <= 0 || status_) return false;
  int st = 0;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    // Exit code 3 stays 3; death by SIGKILL, signal 9, becomes 137.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  return true;
}

bool ServerProcess::WaitForPort(int port, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    int fd = connectLoopback(port);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    // Asked after each failed connect, so a child that dies at start-up ends the wait at once.
    if (!running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool ServerProcess::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (true) {
    {
      // The lock ends with this block, before the sleep, so the readers can go on appending.
      std::lock_guard lock(mu_);
      if (out_.find(text) != std::string::npos || err_.find(text) != std::string::npos) {
        return true;
      }
    }
    // Tested after the search, so even a zero timeout looks at the text once. The child's exit
    // does not cut this wait short.
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string ServerProcess::stdoutText() const {
  std::lock_guard lock(mu_);
  return out_;
}

std::string ServerProcess::stderrText() const {
  std::lock_guard lock(mu_);
  return err_;
}

int ServerProcess::threadCount() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // For "Threads:\t12" the text after the eight characters is "\t12"; stoi skips the tab and
    // gives 12.
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return -1;
}

void ServerProcess::Signal(int sig) {
  // Once the child is reaped its pid may belong to another process, so nothing is sent.
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::optional<int> ServerProcess::Wait(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (running()) {
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (status_) {
    // The child has ended; let the readers drain what it wrote last.
    if (outReader_.joinable()) outReader_.join();
    if (errReader_.joinable()) errReader_.join();
  }
  // Still empty if the child never started, so that case gives nullopt without waiting. After an
  // exit, later calls return the same status.
  return status_;
}

std::optional<int> ServerProcess::Terminate(std::chrono::milliseconds timeout) {
  Signal(SIGTERM);
  return Wait(timeout);
}

std::string HttpResult::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (ToLower(k) == ToLower(name)) return v;
  }
  return {};
}

std::vector<std::string> HttpResult::headerValues(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers) {
    if (ToLower(k) == ToLower(name)) out.push_back(v);
  }
  return out;
}

HttpResult ParseHttpResponse(std::string_view raw) {
  HttpResult r;
  size_t headEnd = raw.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) {
    r.error = raw.empty() ? "no answer" : "incomplete answer head";
    return r;
  }
  std::string_view head = raw.substr(0, headEnd);
  std::string_view rest = raw.substr(headEnd + 4);
  size_t lineEnd = head.find("\r\n");
  std::string_view statusLine = head.substr(0, lineEnd);
  // "HTTP/1.1 200" is 12 characters long, with the code at 9 to 11; the reason phrase may be
  // missing.
  if (!statusLine.starts_with("HTTP/1.") || statusLine.size() < 12) {
    r.error = "bad status line";
    return r;
  }
  r.status = std::atoi(std::string(statusLine.substr(9, 3)).c_str());
  // With no line break the head was the status line alone, and there are no headers to walk.
  head = lineEnd == std::string_view::npos ? std::string_view{} : head.substr(lineEnd + 2);
  while (!head.empty()) {
    size_t e = head.find("\r\n");
    std::string_view line = head.substr(0, e);
    head = e == std::string_view::npos ? std::string_view{} : head.substr(e + 2);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    r.headers.emplace_back(std::string(line.substr(0, colon)),
                           std::string(TrimSpace(line.substr(colon + 1))));
  }
  std::string length = r.header("Content-Length");
  if (!length.empty()) {
    // Bytes past the stated length are dropped: with 5 stated and 8 read, body holds 5. Without
    // the header, body is everything up to the close, chunk framing included.
    size_t n = std::strtoull(length.c_str(), nullptr, 10);
    r.body = std::string(rest.substr(0, n));
  } else {
    r.body = std::string(rest);
  }
  return r;
}

std::string RawExchange(int port, std::string_view bytes, std::chrono::milliseconds timeout) {
  int fd = connectLoopback(port);
  if (fd < 0) return {};
  // The result is ignored because a server may answer and close before taking all the bytes, and
  // that answer is still wanted.
  writeAll(fd, bytes);
  std::string out = readUntilClosed(fd, Clock::now() + timeout);
  ::close(fd);
  return out;
}

HttpResult HttpCall(int port, std::string_view method, std::string_view target,
                    const std::vector<std::pair<std::string, std::string>>& headers,
                    std::string_view body, std::chrono::milliseconds timeout) {
  std::string req = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  // readUntilClosed depends on this header: a server that kept the connection open would hold the
  // call until the timeout.
  req += "Host: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
  for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
  // An empty POST or PUT still states a length of 0, so the server knows no body follows.
  if (!body.empty() || method == "POST" || method == "PUT") {
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  req += "\r\n";
  req += body;
  int fd = connectLoopback(port);
  if (fd < 0) {
    HttpResult r;
    r.error = "connect failed";
    return r;
  }
  if (!writeAll(fd, req)) {
    ::close(fd);
    HttpResult r;
    r.error = "send failed";
    return r;
  }
  std::string raw = readUntilClosed(fd, Clock::now() + timeout);
  ::close(fd);
  HttpResult r = ParseHttpResponse(raw);
  if (method == "HEAD") r.body.clear();
  return r;
}

}  // namespace qel::test
