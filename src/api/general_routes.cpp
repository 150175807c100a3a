// The health probe, favicon, API documentation and the front-end routes.
#include "api/general_routes.hpp"

#include <boost/json/object.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "api/bind.hpp"
#include "api/routes.hpp"
#include "api/security_headers.hpp"
#include "core/log.hpp"
#include "http/static_files.hpp"

namespace qel::api {

// The page runs on the API's origin with the user's cookies: the CDN files are pinned to one
// version and checked against their published digests (sha384 of the npm package's files).
const std::string_view kSwaggerHTML = R"html(<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="UTF-8">
  <meta name="viewport" content="width=device-width, initial-scale=1.0">
  <title>API Documentation</title>
  <link rel="stylesheet" href="https://unpkg.com/swagger-ui-dist@5.11.0/swagger-ui.css"
        integrity="sha384-+yyzNgM3K92sROwsXxYCxaiLWxWJ0G+v/9A+qIZ2rgefKgkdcmJI+L601cqPD/Ut" crossorigin="anonymous">
</head>
<body>
  <div id="swagger-ui"></div>
  <script src="https://unpkg.com/swagger-ui-dist@5.11.0/swagger-ui-bundle.js" charset="UTF-8"
          integrity="sha384-qn5tagrAjZi8cSmvZ+k3zk4+eDEEUcP9myuR2J6V+/H6rne++v6ChO7EeHAEzqxQ" crossorigin="anonymous"></script>
  <script src="https://unpkg.com/swagger-ui-dist@5.11.0/swagger-ui-standalone-preset.js" charset="UTF-8"
          integrity="sha384-SiLF+uYBf9lVQW98s/XUYP14enXJN31bn0zu3BS1WFqr5hvnMF+w132WkE/v0uJw" crossorigin="anonymous"></script>
  <script>
    window.onload = function () {
      window.ui = SwaggerUIBundle({
        url: "/openapi.json",
        dom_id: "#swagger-ui",
        deepLinking: true,
        presets: [SwaggerUIBundle.presets.apis, SwaggerUIStandalonePreset],
        layout: "StandaloneLayout"
      });
    };
  </script>
</body>
</html>
)html";

namespace {

constexpr std::string_view kPublicFileCache = "public, max-age=2592000";  // 30 days
// The entry page names the hashed files of one build: it must be revalidated on every load, or a
// browser keeps naming files that a later build removed.
constexpr std::string_view kEntryPageCache = "no-cache";
// Build assets carry a content hash in their names: a name never changes its bytes.
constexpr std::string_view kHashedAssetCache = "public, max-age=31536000, immutable";
constexpr std::string_view kDistDir = "assets/public/dist";
constexpr std::string_view kEntryPage = "./assets/public/dist/index.html";

void warnWhenUnbuilt() {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(kEntryPage, ec)) {
    log::Warn("front-end not built: its pages answer 404 until scripts/build-frontend runs",
              {{"missing", kEntryPage}});
  }
}

class HealthHandler {
 public:
  explicit HealthHandler(const config::AppConfig& cfg) : cfg_(cfg) {}

  Task<Result<void>> GetHealth(http::Context& c) const {
    // Keys in alphabetical order, from the configuration alone.
    c.json(200,
           boost::json::object{{"app", cfg_.Name}, {"status", "ok"}, {"version", cfg_.Version}});
    co_return Result<void>{};
  }

 private:
  const config::AppConfig& cfg_;
};

}  // namespace

void InitHealth(http::Router& app, const Services& s) {
  app.get("/health", Bind(std::make_shared<const HealthHandler>(s.cfg.App),
                          &HealthHandler::GetHealth));
}

void Favicon(http::Router& app, const Services&) {
  app.get("/favicon.ico", [](http::Context& c) -> Result<void> {
    return c.sendFile("assets/public/img/favicon.ico");
  });
}

void InitSwagger(http::Router& app, const Services&) {
  app.get("/openapi.json", [](http::Context& c) -> Result<void> {
    c.status(200).send(std::string(kOpenApiDocument), "application/json");
    return {};
  });
  app.get("/swagger", [](http::Context& c) -> Result<void> {
    c.redirect("/swagger/index.html", 302);
    return {};
  });
  app.get("/swagger/index.html", [](http::Context& c) -> Result<void> {
    c.setHeader("Content-Security-Policy", SwaggerPolicy());
    c.status(200).send(std::string(kSwaggerHTML), "text/html");
    return {};
  });
  app.get("/swagger/assets*", [](http::Context& c) -> Task<Result<void>> {
    co_return co_await http::ServeStatic(c, "app/api/swagger/assets", "/swagger/assets", {});
  });
}

void InitBo(http::Router& app, const Services& services) {
  warnWhenUnbuilt();
  const bool codings = services.cfg.Server.Compression;
  app.get("/*", [](http::Context& c) -> Task<Result<void>> {
    co_return co_await http::ServeStatic(c, "assets/public", "/", kPublicFileCache);
  });
  // A hashed asset that is not there belongs to another build: 404, never the entry page,
  // which a browser would run as a script or style sheet.
  app.get("/assets/*", [codings](http::Context& c) -> Task<Result<void>> {
    co_return co_await http::ServeStatic(c, std::filesystem::path(kDistDir) / "assets", "/assets",
                                         kHashedAssetCache, codings);
  });
  app.get("/assets/*", [](http::Context& c) -> Result<void> {
    return Fail(Error::Http(404, "no build asset " + std::string(c.path())));
  });
  app.get("/*", [codings](http::Context& c) -> Task<Result<void>> {
    co_return co_await http::ServeStatic(c, kDistDir, "/", kEntryPageCache, codings);
  });
  // Every other GET gets the entry page, so the front-end's own routes survive a reload.
  app.get("/*", [codings](http::Context& c) -> Result<void> {
    if (!http::SendStaticFile(c, kDistDir, "index.html", codings)) {
      return Fail(Error::Http(404, "no entry page " + std::string(kEntryPage)));
    }
    c.status(200);
    c.setHeader("Cache-Control", kEntryPageCache);
    return {};
  });
}

}  // namespace qel::api
