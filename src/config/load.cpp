/*
 * Fills a Config section by section from the environment, after adding the dotenv file's keys to
 * it; that order lets the section lookups see them. A failure in the file or in a section is
 * logged and loading goes on, so callers get a Config even when parts of it are unfilled.
 */
#include "config/load.hpp"

#include "config/dotenv.hpp"
#include "config/env_fields.hpp"
#include "core/log.hpp"

namespace qel::config {
namespace {

template <class Section>
void loadSection(Section& section, const EnvLookup& lookup, std::string_view name) {
  Result<void> r = loadEnv(&section, lookup);
  if (!r) {
    log::Error("not possible to load env variables for " + std::string(name) + " : " +
               r.error().text());
  }
}

}  // namespace

Config load(const Environment& env, const std::filesystem::path& dotenvPath) {
  Config cfg;
  if (Result<void> r = LoadDotenv(dotenvPath, env); !r) {
    log::Error("not possible to load env: " + r.error().text());
  }
  loadSection(cfg.Database, env.lookup, "database");
  loadSection(cfg.Server, env.lookup, "server");
  loadSection(cfg.Auth, env.lookup, "auth");
  loadSection(cfg.Throttle, env.lookup, "throttle");
  loadSection(cfg.Lanes, env.lookup, "lanes");
  // The remaining sections hold only texts and lists, which always convert.
  loadSection(cfg.OAuth.Google, env.lookup, "oauth");
  loadSection(cfg.App, env.lookup, "app");
  loadSection(cfg.Email, env.lookup, "email");
  loadSection(cfg.I18n, env.lookup, "i18n");
  loadSection(cfg.Pdf, env.lookup, "pdf");
  return cfg;
}

// The relative path resolves against the working directory of the process.
Config load() { return load(ProcessEnvironment(), ".env"); }

}  // namespace qel::config
