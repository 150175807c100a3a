/*
 * Implements errors as immutable shared nodes, each holding a text and perhaps a fixed value, a
 * status or a cause. Copying an Error shares its node. Lookups walk from the outermost wrap
 * inwards until cause() returns nullptr.
 */
#include "core/error.hpp"

namespace qel {

struct Error::Node {
  std::string text;
  const ErrorValue* value = nullptr;
  int http_status = 0;
  Error cause;
  std::vector<std::string> args;
};

Error::Error(std::string text) : node_(std::make_shared<Node>(Node{std::move(text)})) {}

Error::Error(const ErrorValue& value)
    : node_(std::make_shared<Node>(Node{std::string(value.text), &value})) {}

Error::Error(const ErrorValue& value, std::vector<std::string> args)
    : node_(std::make_shared<Node>(
          Node{std::string(value.text), &value, 0, Error(), std::move(args)})) {}

Error Error::Http(int status, std::string text) {
  Error e;
  e.node_ = std::make_shared<Node>(Node{std::move(text), nullptr, status});
  return e;
}

const std::string& Error::text() const {
  static const std::string kEmpty;
  return node_ ? node_->text : kEmpty;
}

bool Error::is(const ErrorValue& value) const {
  for (const Error* e = this; e && e->node_; e = e->cause()) {
    if (e->node_->value == &value) return true;
  }
  return false;
}

const ErrorValue* Error::identity() const {
  for (const Error* e = this; e && e->node_; e = e->cause()) {
    if (e->node_->value) return e->node_->value;
  }
  return nullptr;
}

// Stops at the node that holds the fixed value, so the args match what identity() returns even
// after several wraps.
std::span<const std::string> Error::args() const {
  for (const Error* e = this; e && e->node_; e = e->cause()) {
    if (e->node_->value) return e->node_->args;
  }
  return {};
}

// Reads the outermost node only: wrapping an Http(404, ...) error makes this 0.
int Error::http_status() const { return node_ ? node_->http_status : 0; }

const Error* Error::cause() const {
  return node_ && node_->cause.node_ ? &node_->cause : nullptr;
}

Error wrap(std::string_view context, Error cause) {
  Error e;
  std::string text(context);
  text += ": ";
  text += cause.text();
  // The text is built before this line because the move empties `cause`. The new node has no value
  // of its own, so identity() looks further down.
  e.node_ = std::make_shared<Error::Node>(Error::Node{std::move(text), nullptr, 0, std::move(cause)});
  return e;
}

}  // namespace qel
