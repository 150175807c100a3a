// The catalogue routes beside the product texts: search, history and restore, on the same
// group (and so behind the same checks) as the product description routes.
#pragma once

#include <memory>

#include "api/services.hpp"
#include "http/router.hpp"
#include "product/product_description_service.hpp"

namespace qel::api {

// Registers /search, /history and /restore on `pd`, creates the product tables of our own when
// missing and starts the background sync and pruning (stopped with the routes).
void ProductCatalogueRoutes(http::Group& pd, const Services& s,
                            std::shared_ptr<product::ProductDescriptionService> service);

}  // namespace qel::api
