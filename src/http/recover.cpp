/*
 * Runs the rest of the chain inside a try block and turns whatever is thrown into a failed Result,
 * returned after the catch clauses.
 */
#include "http/recover.hpp"

#include <exception>

namespace qel::http {

Handler Recover() {
  return [](Context& c) -> Task<Result<void>> {
    Error caught;
    try {
      co_return co_await c.next();
    } catch (const Error& e) {
      caught = e;
    } catch (const std::exception& e) {
      caught = Error(e.what());
    } catch (...) {
      caught = Error("unknown exception");
    }
    co_return Fail(caught);
  };
}

}  // namespace qel::http
