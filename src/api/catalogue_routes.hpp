// The catalogue's endpoints: coverage and the products by state, bulk translation jobs, and the
// review of their drafts. Editors and administrators only; an editor sees their own jobs.
#pragma once

#include <memory>

#include "api/services.hpp"
#include "catalogue/jobs.hpp"
#include "http/context.hpp"
#include "http/router.hpp"
#include "product/product_description_service.hpp"

namespace qel::api {

// Registers /catalogue/*, /translation-jobs, /translation-job*, /drafts*, /draft*, /glossary*
// and /product-description/checks under `restricted`, each behind the editor role guard,
// /language-styles and /language-style (signed in), and starts this instance's job workers.
void CatalogueRoutes(http::Group& restricted, const Services& s,
                     std::shared_ptr<product::ProductDescriptionService> products);

// The signed-in account as the jobs see it.
catalogue::Viewer ViewerOf(const http::Context& c);

}  // namespace qel::api
