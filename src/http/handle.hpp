// One request through the router exactly as the server runs it, shared by the server and tests.
#pragma once

#include "http/context.hpp"
#include "http/router.hpp"

namespace qel::http {

// Dispatches, has `onError` answer an error that reaches the top of the chain, answers 500
// when an exception escapes (the process goes on), and strips the body of a HEAD answer while
// keeping its Content-Length.
Task<Response> HandleRequest(const Router& router, const ErrorHandler& onError, Request req);
inline Task<Response> HandleRequest(const Router& router, Request req) {
  co_return co_await HandleRequest(router, router.errorHandler(), std::move(req));
}

}  // namespace qel::http
