// What the in-process endpoint tests register routes over: the language repository and service
// on a test database, and the Services handed to the route registrations.
#pragma once

#include "api/lanes.hpp"
#include "api/services.hpp"
#include "config/config.hpp"
#include "db/pool.hpp"
#include "i18n/lang_service.hpp"
#include "i18n/langs_repo.hpp"

namespace qel::test {

class EndpointServices {
 public:
  EndpointServices(const config::Config& cfg, db::Pool& pool)
      : repo_(pool), langs_(repo_), lanes_(cfg), services_{cfg, pool, langs_, lanes_} {}
  EndpointServices(const EndpointServices&) = delete;
  EndpointServices& operator=(const EndpointServices&) = delete;

  i18n::LangService& langs() { return langs_; }
  api::Services& services() { return services_; }

 private:
  i18n::LangsRepo repo_;
  i18n::LangService langs_;
  api::Lanes lanes_;
  api::Services services_;
};

}  // namespace qel::test
