// The bulk translation job endpoints: /translation-jobs (create, list) and /translation-job
// (read, items, pause, resume, cancel, retry failed, progress events).
#pragma once

#include <memory>

#include "api/services.hpp"
#include "catalogue/job_runner.hpp"
#include "http/router.hpp"

namespace qel::api {

// `runner` is woken when a job is created or resumed; the routes keep it.
void TranslationJobRoutes(http::Group& jobs, http::Group& job, const Services& s,
                          std::shared_ptr<catalogue::JobRunner> runner);

}  // namespace qel::api
