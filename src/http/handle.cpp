/*
 * Runs one request through the router and turns each outcome, whether an answer, an error or an
 * exception, into a Response.
 */
#include "http/handle.hpp"

#include <exception>
#include <string>

#include "http/error_response.hpp"

namespace qel::http {

Task<Response> HandleRequest(const Router& router, const ErrorHandler& onError, Request req) {
  // Read before req is moved into the context.
  const bool head = req.method == "HEAD";
  Context c(std::move(req), router);
  bool thrown = false;
  try {
    Result<void> r = co_await router.dispatch(c);
    if (!r) onError(c, r.error());
  } catch (...) {
    thrown = true;
  }
  // Without a recovery layer in the chain the server still must not fall over.
  if (thrown) co_return ErrorResponse(500, "Internal Server Error");
  // Must come before the move below, which empties the response this looks at.
  const bool hasLength = !c.responseHeader("Content-Length").empty();
  Response res = std::move(c.mutableResponse());
  if (head) {
    if (!hasLength) {
      res.headers.emplace_back("Content-Length", std::to_string(res.body.size()));
    }
    res.body.clear();
  }
  co_return res;
}

}  // namespace qel::http
