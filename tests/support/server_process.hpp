// The built server binary as a child process, and a tiny blocking HTTP/1.1 client, for tests
// that exercise the real program (start-up lines, signals, exit status, wire behaviour).
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qel::test {

// A TCP port on 127.0.0.1 that nothing listens on right now.
int FreePort();
// QEL_SERVER_BIN, or "" when unset.
std::string ServerBinary();

struct ServerProcessOptions {
  std::string binary;                        // default: ServerBinary()
  std::vector<std::string> args;             // after argv[0]
  std::filesystem::path workDir;             // default: the current directory
  std::map<std::string, std::string> env;    // the child's environment, on top of the few
                                             // inherited keys (PATH, TZ, HOME, *SAN_OPTIONS,
                                             // QEL_IO_STALL_*)
  bool inheritEnvironment = false;           // true: the whole parent environment underneath
};

class ServerProcess {
 public:
  explicit ServerProcess(ServerProcessOptions opts);
  ~ServerProcess();  // kills a child still running
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool started() const { return pid_ > 0; }
  int pid() const { return pid_; }
  // The child's threads now, from /proc; -1 when they cannot be read.
  int threadCount() const;
  // True once a TCP connection to 127.0.0.1:port succeeds; false on timeout or child exit.
  bool WaitForPort(int port, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // True once `text` appears in standard output or error.
  bool WaitForOutput(std::string_view text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));
  std::string stdoutText() const;
  std::string stderrText() const;

  void Signal(int sig);
  // Waits for the child to end: its exit status, 128+signal when killed, nullopt on timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // SIGTERM, then Wait.
  std::optional<int> Terminate(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  void readLoop(int fd, std::string& into);
  bool running();

  int pid_ = -1;
  std::optional<int> status_;
  mutable std::mutex mu_;
  std::string out_, err_;
  std::thread outReader_, errReader_;
};

struct HttpResult {
  int status = 0;  // 0 when the exchange failed
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string error;  // why it failed

  std::string header(std::string_view name) const;  // first value, case-insensitive
  std::vector<std::string> headerValues(std::string_view name) const;
};

// One request on its own connection ("Connection: close"), with Host and Content-Length
// added; reads the answer to the end.
HttpResult HttpCall(int port, std::string_view method, std::string_view target,
                    const std::vector<std::pair<std::string, std::string>>& headers = {},
                    std::string_view body = {},
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Sends raw bytes and returns everything the server writes until it closes the connection or
// the timeout passes (for malformed requests, limits and keep-alive checks).
std::string RawExchange(int port, std::string_view bytes,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Parses one HTTP/1.1 answer from raw bytes (Content-Length or read-to-end bodies).
HttpResult ParseHttpResponse(std::string_view raw);

}  // namespace qel::test
