#include "api/routes.hpp"

namespace qel::api {

void InitHealth(http::Router&, const Services&) {}
void Favicon(http::Router&, const Services&) {}
void InitSwagger(http::Router&, const Services&) {}
void InitBo(http::Router&, const Services&) {}

}  // namespace qel::api
