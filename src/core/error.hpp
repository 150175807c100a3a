// Errors are values: an optional fixed identity, a text, and an optional cause kept through wraps.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// A fixed, process-wide error value. Its address is its identity; two values with the same text
// are different errors. `status` and `key` are the HTTP status and translation key of the
// client-visible values (0 and empty for internal ones).
struct ErrorValue {
  std::string_view text;
  int status = 0;
  std::string_view key;
};

class Error {
 public:
  // An empty error ("no error"); only used as a placeholder.
  Error() = default;
  // A plain error with its own text and no identity.
  explicit Error(std::string text);
  // The fixed value itself.
  Error(const ErrorValue& value);  // NOLINT(google-explicit-constructor): values convert freely.
  // The fixed value with the particulars its translated message names (a field name, say), in
  // the order of the message's verbs.
  Error(const ErrorValue& value, std::vector<std::string> args);
  // An error answered with a specific HTTP status by the error handler (405, 404, 413 ...).
  static Error Http(int status, std::string text);

  const std::string& text() const;
  // True when this error is `value` or wraps it through any chain of causes.
  bool is(const ErrorValue& value) const;
  // The first fixed identity along the chain, or nullptr.
  const ErrorValue* identity() const;
  // The particulars given with that identity; empty when there are none.
  std::span<const std::string> args() const;
  // The status of an unwrapped HTTP error, else 0.
  int http_status() const;
  const Error* cause() const;
  bool empty() const { return !node_; }

 private:
  struct Node;
  friend Error wrap(std::string_view context, Error cause);
  std::shared_ptr<const Node> node_;
};

// "context: cause text", keeping the cause (and its identity) attached.
Error wrap(std::string_view context, Error cause);

}  // namespace qel
