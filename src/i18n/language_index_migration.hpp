// Brings the indexes of qel_language in an existing database up to db/schema.sql's, so the
// default-language lookup that almost every request makes reads one index entry instead of
// sorting the table.
#pragma once

#include "core/result.hpp"
#include "db/pool.hpp"

namespace qel::i18n {

// Adds what is missing, drops nothing; a database without the table is left alone (there are
// no languages to look up). Safe to repeat and to run from several processes at once.
Result<void> MigrateLanguageIndexes(db::Pool& pool);

}  // namespace qel::i18n
