// The coverage endpoints of the catalogue, registered on /api/v1/restricted/catalogue.
#pragma once

#include "api/services.hpp"
#include "http/router.hpp"

namespace qel::api {

void CatalogueCoverageRoutes(http::Group& catalogueGroup, const Services& s);

}  // namespace qel::api
