#include "api/routes.hpp"

namespace qel::api {

http::Handler LanguageMiddleware(const Services&) {
  return [](http::Context& c) { return c.next(); };
}
void InitLanguage(http::Group&, const Services&) {}

}  // namespace qel::api
