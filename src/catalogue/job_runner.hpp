// This instance's job workers: loops on one event loop of their own, each claiming and working
// off one item at a time, twice as many as the TRANSLATE_JOB_CONCURRENCY model calls they may
// have in flight (the calls go to the outgoing lane), so claiming and saving overlap the calls.
// An idle loop looks again after a pause; Wake() makes them look at once (a job was created or
// resumed here).
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "catalogue/job_settings.hpp"
#include "catalogue/job_worker.hpp"
#include "core/lane.hpp"
#include "db/pool.hpp"
#include "i18n/lang_service.hpp"
#include "product/openai_client.hpp"

namespace qel::catalogue {

class JobRunner {
 public:
  JobRunner(db::Pool& db, i18n::LangService& langs, product::OpenAIClient client, Lane& outgoing,
            JobSettings settings);
  // Claims no more items and waits for the items in hand to end.
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  void Wake();
  const JobSettings& Settings() const { return settings_; }

 private:
  Task<void> loop(size_t index);

  JobSettings settings_;
  product::OpenAIClient client_;
  boost::asio::io_context io_;
  ModelSlots slots_;
  JobWorker worker_;
  std::vector<std::unique_ptr<boost::asio::steady_timer>> idle_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace qel::catalogue
