#include "api/routes.hpp"

namespace qel::api {

void InitSettings(http::Group&, const Services&) {}

}  // namespace qel::api
