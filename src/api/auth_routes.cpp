#include "api/routes.hpp"

namespace qel::api {

http::Handler NewAuthMiddleware(const Services&) {
  return [](http::Context& c) { return c.next(); };
}
void AuthHandlerRoutes(http::Group&, const Services&) {}

}  // namespace qel::api
