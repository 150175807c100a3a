// The administration's view of second factors: who has one, and an administrator's reset.
#pragma once

#include <boost/json/array.hpp>

#include "core/result.hpp"
#include "core/task.hpp"
#include "db/pool.hpp"

namespace qel::api {

// Sets "totp_enabled" on each account object of the list (found by its "id").
Task<Result<void>> MarkSecondFactors(db::Pool& db, boost::json::array& accounts);

}  // namespace qel::api
