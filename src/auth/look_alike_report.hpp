// A start-up look at the accounts table for addresses that pass for one another: those the
// e-mail column's collation takes for the same (case, accents, invisible characters) and those
// that new accounts may no longer have. Logged by account id, never by address, so an operator
// can look; nothing is changed.
#pragma once

#include "db/pool.hpp"

namespace qel::auth {

// Skipped while the pool has never reached the database; a failed query is logged only.
void ReportLookAlikeAddresses(db::Pool& pool);

}  // namespace qel::auth
