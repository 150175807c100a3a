// GET /api/v1/settings: what the front-end needs before anyone signs in.
#include <boost/json/object.hpp>

#include <memory>

#include "api/bind.hpp"
#include "api/response.hpp"
#include "api/routes.hpp"
#include "api/translate.hpp"
#include "auth/password_policy.hpp"
#include "version/info_cache.hpp"
#include "version/version.hpp"

namespace qel::api {
namespace {

namespace json = boost::json;

// SettingsResponse: app, server, auth, features, version, in that order; no secret is exposed.
json::object settingsResponse(const config::Config& cfg, const version::Info& info) {
  json::object app;
  app["name"] = cfg.App.Name;
  app["environment"] = cfg.App.Environment;
  app["base_url"] = cfg.App.BaseURL;
  app["password_regex"] = auth::kPasswordPattern;
  json::object server;
  server["port"] = cfg.Server.Port;
  server["host"] = cfg.Server.Host;
  json::object authSettings;
  authSettings["jwt_expiration"] = cfg.Auth.JWTExpiration;
  authSettings["refresh_expiration"] = cfg.Auth.RefreshExpiration;
  json::object features;
  features["email_enabled"] = cfg.Email.Enabled;
  features["oauth_google"] = !cfg.OAuth.Google.ClientID.empty();
  json::object out;
  out["app"] = std::move(app);
  out["server"] = std::move(server);
  out["auth"] = std::move(authSettings);
  out["features"] = std::move(features);
  out["version"] = version::ToJson(info);
  return out;
}

class SettingsHandler {
 public:
  explicit SettingsHandler(const config::Config& cfg) : cfg_(cfg) {}

  Task<Result<void>> GetSettings(http::Context& c) const {
    // An unstamped build reports the current time and the git state of the last background
    // read: walking the repository here would hold the I/O thread.
    json::object items = settingsResponse(cfg_, version_.Current());
    Response r = Make(c, 200, GetNil<json::value>(std::move(items)), GetNil<std::int64_t>(0),
                      T_(c, "message_ok"));
    c.json(ToJson(r));
    co_return Result<void>{};
  }

 private:
  const config::Config& cfg_;
  version::InfoCache version_;
};

}  // namespace

void InitSettings(http::Group& api, const Services& s) {
  http::Group settings = api.group("/settings");
  settings.get("", Bind(std::make_shared<const SettingsHandler>(s.cfg),
                       &SettingsHandler::GetSettings));
}

}  // namespace qel::api
