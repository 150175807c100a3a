/*
 * Publishes the state of the database pool, the translation store and the work lanes as gauges,
 * and opens the listener that serves them. The gauges hold callbacks instead of values, each
 * reading its component when called, so nothing here has to be refreshed. The callbacks keep
 * references and pointers into the components behind Services, which must therefore exist for as
 * long as the registry may be rendered.
 */
#include "api/metrics_setup.hpp"

#include "core/log.hpp"
#include "core/metrics.hpp"

namespace qel::api {
namespace {

void addGauges(const Services& s) {
  metrics::Registry& m = metrics::Metrics();
  db::Pool& pool = s.db;
  m.AddGauge("qel_db_connections_open", "Database connections open.",
             [&pool] { return static_cast<double>(pool.stats().open); });
  m.AddGauge("qel_db_connections_in_use", "Database connections running a statement.",
             [&pool] { return static_cast<double>(pool.stats().inUse); });
  m.AddGauge("qel_db_connections_idle", "Database connections kept idle.",
             [&pool] { return static_cast<double>(pool.stats().idle); });
  m.AddGauge("qel_db_connection_waits", "Callers waiting for a free database connection.",
             [&pool] { return static_cast<double>(pool.stats().waiting); });
  i18n::LangService& langs = s.langs;
  m.AddGauge("qel_translations_version",
             "The shared translation version the store was loaded at (-1: unknown).", [&langs] {
               std::uint64_t v = langs.LoadedVersion();
               // The marker for an unknown version is an unsigned number and would show up as a
               // real version; -1 lies below every version the store can report.
               return v == i18n::LangService::kUnknownVersion ? -1.0 : static_cast<double>(v);
             });
  // The service counts in milliseconds: 1500 is shown as 1.5.
  m.AddGauge("qel_translations_last_load_timestamp_seconds",
             "When the translation store was last loaded, seconds since the epoch (0: never).",
             [&langs] { return static_cast<double>(langs.LastLoadUnixMs()) / 1000.0; });
  // The queues of slow work are what a request may wait in: one pair of gauges per lane.
  for (Lane* lane : {&s.lanes.bcrypt, &s.lanes.mail, &s.lanes.outgoing}) {
    const std::string prefix = "qel_lane_" + lane->name();
    // Captures the pointer by value, because the loop variable is gone by the time the gauge is
    // read.
    m.AddGauge(prefix + "_busy", "Threads of the " + lane->name() + " lane running work.",
               [lane] { return static_cast<double>(lane->stats().busy); });
    m.AddGauge(prefix + "_queued", "Work waiting for a thread of the " + lane->name() + " lane.",
               [lane] { return static_cast<double>(lane->stats().queued); });
  }
}

}  // namespace

Result<std::unique_ptr<http::MetricsListener>> StartMetrics(const Services& services) {
  const config::ServerConfig& sc = services.cfg.Server;
  // A negative port also means no listener. The result is a success holding a null pointer, so
  // callers must check the pointer as well as the error.
  if (sc.MetricsPort <= 0) return std::unique_ptr<http::MetricsListener>();
  addGauges(services);
  QEL_TRY(auto listener, http::MetricsListener::Start(sc.MetricsHost, sc.MetricsPort, [] {
            return metrics::Metrics().Render();
          }));
  log::Printf("Serving metrics on {}:{}", sc.MetricsHost, listener->port());
  return listener;
}

}  // namespace qel::api
