// The long-lived components built once in main and handed to every route registration.
#pragma once

#include "api/lanes.hpp"
#include "config/config.hpp"
#include "db/pool.hpp"
#include "i18n/lang_service.hpp"

namespace qel::api {

struct Services {
  const config::Config& cfg;
  db::Pool& db;
  i18n::LangService& langs;
  Lanes& lanes;
};

}  // namespace qel::api
