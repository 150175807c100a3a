// The program entry: builds every component in start-up order, reads the flags, then sets up
// and runs the server until SIGINT or SIGTERM (or promotes one account and exits).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/metrics_setup.hpp"
#include "api/server.hpp"
#include "api/services.hpp"
#include "auth/account_admin.hpp"
#include "auth/look_alike_report.hpp"
#include "config/go_parse.hpp"
#include "config/load.hpp"
#include "core/allocator.hpp"
#include "core/client_errors.hpp"
#include "core/json_log.hpp"
#include "core/log.hpp"
#include "core/periodic_task.hpp"
#include "core/task.hpp"
#include "db/init.hpp"
#include "db/migrations.hpp"
#include "db/statement_log.hpp"
#include "i18n/lang_service.hpp"
#include "i18n/langs_repo.hpp"
#include "i18n/translation_version.hpp"
#include "i18n/translation_watch.hpp"
#include "i18n/translations_store.hpp"
#include "version/version.hpp"

namespace {

struct Flags {
  bool version = false;
  std::optional<std::string> makeAdmin;  // the e-mail of the account to promote
  bool unverified = false;               // -make-admin may promote an unverified address
};

void printUsage(std::string_view program) {
  std::string text = "Usage of " + std::string(program) + ":\n";
  text +=
      "  -make-admin email\n    \tMake the existing account with this email an active "
      "administrator, then exit\n";
  text +=
      "  -unverified\n    \tLet -make-admin promote an account whose e-mail address is not "
      "verified\n";
  text += "  -version\n    \tShow version information\n";
  std::fputs(text.c_str(), stderr);
}

// Flags in the manner of Go's flag package: "-version", "--version", "-version=true|false",
// "-make-admin EMAIL" or "-make-admin=EMAIL"; parsing stops at the first non-flag argument or
// after "--". Returns the exit status when the process must end here (0 after help, 2 after a
// bad command line).
std::optional<int> parseFlags(int argc, char** argv, Flags& flags) {
  std::string_view program = argc > 0 ? argv[0] : "qel-server";
  auto fail = [&](const std::string& message) {
    std::fputs((message + "\n").c_str(), stderr);
    printUsage(program);
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) break;  // "--" ends the flags
    }
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail("bad flag syntax: " + std::string(arg));
    }
    std::optional<std::string_view> value;
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "make-admin") {
      if (!value) {
        if (i + 1 >= argc) return fail("flag needs an argument: -make-admin");
        value = argv[++i];
      }
      flags.makeAdmin = std::string(*value);
      continue;
    }
    if (name == "unverified" && !value) {
      flags.unverified = true;
      continue;
    }
    if (name != "version") {
      if (name == "help" || name == "h") {
        printUsage(program);
        return 0;
      }
      return fail("flag provided but not defined: -" + std::string(name));
    }
    if (!value) {
      flags.version = true;
      continue;
    }
    qel::Result<bool> b = qel::config::ParseBool(*value);
    if (!b) {
      return fail("invalid boolean value " + qel::config::QuoteStrconv(*value) +
                  " for -version: parse error");
    }
    flags.version = *b;
  }
  return std::nullopt;
}

// LOG_FORMAT=json switches every log to JSON lines; another value than "text" is refused
// with a warning rather than a start-up failure, since the logs are still written.
void useLogFormat(const qel::config::ServerConfig& sc) {
  qel::log::SetRepeatLimits({sc.LogRepeatWindow, sc.LogRepeatLimit});
  if (sc.LogFormat == "json") {
    qel::log::EnableJson(sc.InstanceID.empty() ? qel::log::DefaultInstanceID() : sc.InstanceID);
  } else if (sc.LogFormat != "text" && !sc.LogFormat.empty()) {
    qel::log::Print("Warning: unknown LOG_FORMAT " + sc.LogFormat + ", using text");
  }
}

void useLogFormatFromEnvironment() {
  const char* format = std::getenv("LOG_FORMAT");
  if (format == nullptr || std::string_view(format) != "json") return;
  const char* instance = std::getenv("INSTANCE_ID");
  qel::log::EnableJson(instance != nullptr && *instance != '\0' ? std::string(instance)
                                                                  : qel::log::DefaultInstanceID());
}

// The operator's way to the first administrator, without SQL. 0 when done, 1 otherwise.
int makeAdmin(qel::db::Pool& pool, const std::string& email, bool allowUnverified) {
  if (email.empty()) {
    std::fputs("-make-admin: the e-mail address is empty\n", stderr);
    return 1;
  }
  qel::auth::AccountAdmin admin(pool);
  qel::Result<qel::model::Customer> promoted =
      qel::RunSync(admin.MakeAdmin(email, allowUnverified));
  if (!promoted) {
    std::string message =
        promoted.error().is(qel::ErrAccountNotFound)
            ? "-make-admin: no account with the e-mail address " + email
        : promoted.error().is(qel::auth::ErrAccountUnverified)
            ? "-make-admin: the e-mail address " + email +
                  " is not verified: someone else may have registered it; "
                  "add --unverified to promote it all the same"
            : "-make-admin: failed: " + promoted.error().text();
    std::fputs((message + "\n").c_str(), stderr);
    return 1;
  }
  std::string message = "-make-admin: " + promoted->Email + " (id " + std::to_string(promoted->ID) +
                        ") is an active administrator";
  if (!promoted->EmailVerified) message += "; its e-mail address is not verified yet";
  std::fputs((message + "\n").c_str(), stderr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qel;
  BoundAllocatorArenas(DefaultArenaCap());  // before the first thread: see core/allocator.hpp

  // Components, each after the ones it depends on; this runs before the command line is read.
  // The loader logs too (a missing .env): LOG_FORMAT from the process environment applies from
  // the first line, one set only in .env from the line after the loader.
  useLogFormatFromEnvironment();
  const config::Config cfg = config::load();
  useLogFormat(cfg.Server);
  std::unique_ptr<db::Pool> pool = db::InitDB(cfg.Database);
  i18n::TransStore();  // the empty process-wide store, created now rather than on first use
  i18n::LangsRepo repo(*pool);
  i18n::LangService langs(repo);
  i18n::TranslationVersion translationVersion(*pool);
  api::Lanes lanes(cfg);
  langs.ShareReloads(translationVersion);

  Flags flags;
  if (std::optional<int> exitStatus = parseFlags(argc, argv, flags)) return *exitStatus;
  if (flags.version) {
    // One record that ends in an empty line: the text's own line break plus the record's.
    log::PrintBlock(version::String() + "\n");
    return 0;
  }
  // Every table of our own made or mended before anything uses it, -make-admin included.
  db::StartupMigrations migrations(*pool);
  if (flags.makeAdmin) return makeAdmin(*pool, *flags.makeAdmin, flags.unverified);
  auth::ReportLookAlikeAddresses(*pool);

  std::unique_ptr<api::Server> server = api::Server::New(api::Services{cfg, *pool, langs, lanes});
  if (Result<void> r = server->Setup(); !r) {
    log::Fatal("Failed to setup server: " + r.error().text());
  }
  auto metricsListener = api::StartMetrics(api::Services{cfg, *pool, langs, lanes});
  if (!metricsListener) log::Fatal("Failed to start metrics: " + metricsListener.error().text());
  if (Result<void> r = langs.LoadTranslations(); !r) {
    log::Print("Warning: Failed to load translations on startup: " + r.error().text());
  } else {
    log::Print("Translations loaded successfully on startup");
  }
  // A reload on any instance of a fleet reaches this one within about a second.
  i18n::TranslationWatch translationWatch(translationVersion, langs);
  // Free pages left inside the arenas after a burst (or an outage's reconnects) go back to the
  // system; a trim takes milliseconds, so twice a minute costs nothing a request would notice.
  // Summaries of repeated log lines are written within a fraction of the window.
  PeriodicTask logRepeats("log repeats", std::chrono::milliseconds(200),
                          [](const std::function<bool()>&) {
                            log::FlushRepeats();
                            db::FlushStatementLogRepeats();
                          });
  PeriodicTask allocatorTrim("allocator trim", std::chrono::seconds(30),
                             [](const std::function<bool()>&) { TrimAllocator(); });
  if (Result<void> r = server->Run(); !r) {
    log::Fatal("Failed to start server: " + r.error().text());
  }
  log::FlushRepeats();
  db::FlushStatementLogRepeats();
  return 0;
}
