/*
 * Puts the cross-origin headers on the reply before the rest of the chain runs, and answers
 * OPTIONS itself, so a browser's preflight never reaches later handlers.
 */
#include "api/server.hpp"

namespace qel::api {

http::Handler CORSMiddleware() {
  return [](http::Context& c) -> Task<Result<void>> {
    c.setHeader("Access-Control-Allow-Origin", "*");
    c.setHeader("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    c.setHeader("Access-Control-Allow-Headers", "Content-Type, Authorization");
    if (c.method() == "OPTIONS") {
      c.status(200).send("OK", "text/plain; charset=utf-8");
      co_return Result<void>{};
    }
    co_return co_await c.next();
  };
}

}  // namespace qel::api
