#include "http/recover.hpp"

#include <exception>

namespace qel::http {

Handler Recover() {
  return [](Context& c) -> Result<void> {
    try {
      return c.next();
    } catch (const Error& e) {
      return Fail(e);
    } catch (const std::exception& e) {
      return Fail(Error(e.what()));
    } catch (...) {
      return Fail(Error("unknown exception"));
    }
  };
}

}  // namespace qel::http
