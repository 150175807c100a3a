#include "api/routes.hpp"

namespace qel::api {

void ProductDescriptionHandlerRoutes(http::Group&, const Services&) {}

}  // namespace qel::api
