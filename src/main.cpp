// The program entry: builds every component in start-up order, reads the one flag, then sets up
// and runs the server until SIGINT or SIGTERM.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/server.hpp"
#include "api/services.hpp"
#include "config/go_parse.hpp"
#include "config/load.hpp"
#include "core/log.hpp"
#include "db/init.hpp"
#include "i18n/lang_service.hpp"
#include "i18n/langs_repo.hpp"
#include "i18n/translations_store.hpp"
#include "version/version.hpp"

namespace {

void printUsage(std::string_view program) {
  std::string text = "Usage of " + std::string(program) + ":\n";
  text += "  -version\n    \tShow version information\n";
  std::fputs(text.c_str(), stderr);
}

// Flags in the manner of Go's flag package: "-version", "--version", "-version=true|false";
// parsing stops at the first non-flag argument or after "--". Returns the exit status when the
// process must end here (0 after help, 2 after a bad command line).
std::optional<int> parseFlags(int argc, char** argv, bool& version) {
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
    if (name != "version") {
      if (name == "help" || name == "h") {
        printUsage(program);
        return 0;
      }
      return fail("flag provided but not defined: -" + std::string(name));
    }
    if (!value) {
      version = true;
      continue;
    }
    qel::Result<bool> b = qel::config::ParseBool(*value);
    if (!b) {
      return fail("invalid boolean value " + qel::config::QuoteStrconv(*value) +
                  " for -version: parse error");
    }
    version = *b;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qel;

  // Components, each after the ones it depends on; this runs before the command line is read.
  const config::Config cfg = config::load();
  std::unique_ptr<db::Pool> pool = db::InitDB(cfg.Database);
  i18n::TransStore();  // the empty process-wide store, created now rather than on first use
  i18n::LangsRepo repo(*pool);
  i18n::LangService langs(repo);

  bool version = false;
  if (std::optional<int> exitStatus = parseFlags(argc, argv, version)) return *exitStatus;
  if (version) {
    // One record that ends in an empty line: the text's own line break plus the record's.
    log::PrintBlock(version::String() + "\n");
    return 0;
  }

  std::unique_ptr<api::Server> server = api::Server::New(api::Services{cfg, *pool, langs});
  if (Result<void> r = server->Setup(); !r) {
    log::Fatal("Failed to setup server: " + r.error().text());
  }
  if (Result<void> r = langs.LoadTranslations(); !r) {
    log::Print("Warning: Failed to load translations on startup: " + r.error().text());
  } else {
    log::Print("Translations loaded successfully on startup");
  }
  if (Result<void> r = server->Run(); !r) {
    log::Fatal("Failed to start server: " + r.error().text());
  }
  return 0;
}
