#include "http/handle.hpp"

#include <exception>
#include <string>

namespace qel::http {
namespace {

Response internalError() {
  Response res;
  res.status = 500;
  res.headers.emplace_back("Content-Type", std::string(kJsonContentType));
  res.body = R"({"error":"Internal Server Error"})";
  return res;
}

}  // namespace

Response HandleRequest(const Router& router, const ErrorHandler& onError, Request req) {
  const bool head = req.method == "HEAD";
  Context c(std::move(req), router);
  try {
    Result<void> r = router.dispatch(c);
    if (!r) onError(c, r.error());
  } catch (...) {
    // Without a recovery layer in the chain the server still must not fall over.
    return internalError();
  }
  const bool hasLength = !c.responseHeader("Content-Length").empty();
  Response res = std::move(c.mutableResponse());
  if (head) {
    if (!hasLength) {
      res.headers.emplace_back("Content-Length", std::to_string(res.body.size()));
    }
    res.body.clear();
  }
  return res;
}

}  // namespace qel::http
