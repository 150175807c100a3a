// Route registration, one function per area; Server::Setup calls them in route-table order.
#pragma once

#include <memory>

#include "api/services.hpp"
#include "http/router.hpp"

namespace qel::product {
class ProductDescriptionService;
}  // namespace qel::product

namespace qel::api {

// General routes: /health, /favicon.ico, /openapi.json and /swagger*, and the front-end.
void InitHealth(http::Router& app, const Services& s);
void Favicon(http::Router& app, const Services& s);
void InitSwagger(http::Router& app, const Services& s);
void InitBo(http::Router& app, const Services& s);

// The request-language middleware, installed for every request that is not OPTIONS.
http::Handler LanguageMiddleware(const Services& s);

// /api/v1/langs, /api/v1/translations, /api/v1/translations/reload.
void InitLanguage(http::Group& api, const Services& s);
// /api/v1/settings.
void InitSettings(http::Group& api, const Services& s);

// The authentication middleware over its own AuthService instance.
http::Handler NewAuthMiddleware(const Services& s);
// The nine public routes under /api/v1/public/auth, then a second authentication
// middleware on the prefix and /me behind it.
void AuthHandlerRoutes(http::Group& auth, const Services& s);

// /api/v1/restricted/auth/sessions: the signed-in account's devices.
void SignedInDeviceRoutes(http::Group& restrictedAuth, const Services& s);

// /api/v1/restricted/auth/totp/*: the signed-in account's second factor.
void TotpRoutes(http::Group& restrictedAuth, const Services& s);

// /api/v1/restricted/product-description/*; the service is shared with the catalogue routes.
std::shared_ptr<product::ProductDescriptionService> ProductDescriptionHandlerRoutes(
    http::Group& pd, const Services& s);

// /api/v1/restricted/admin/*: account administration, administrators only.
void AdminRoutes(http::Group& admin, const Services& s);
// Its second-factor part (admin_totp_routes.cpp): the reset, behind the same role guard.
void AdminTotpRoutes(http::Group& admin, const Services& s);

}  // namespace qel::api
