// The quality endpoints: /language-styles and /language-style (the style of each language's
// translations; everyone signed in reads, administrators change) and
// /product-description/checks (the checks of a product's texts against a source language).
#pragma once

#include <memory>

#include "api/services.hpp"
#include "http/router.hpp"
#include "product/product_description_service.hpp"

namespace qel::api {

// `styles` and `style` need only a signed-in account; `checks` is behind the editor guard.
void LanguageStyleRoutes(http::Group& styles, http::Group& style, const Services& s);
void QualityCheckRoutes(http::Group& checks, const Services& s,
                        std::shared_ptr<product::ProductDescriptionService> products);

}  // namespace qel::api
