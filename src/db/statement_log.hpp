// The log of failed statements on standard output: one line with the SQL text (placeholders,
// never parameter values, which may be secrets) and the error. The same failure repeated within
// the log's repeat window is written once, then summed up (core/log_repeat.hpp).
#pragma once

#include <string_view>

namespace qel::db {

void LogStatementError(std::string_view sql, std::string_view error);
// Writes the summaries of repeated failures whose window has passed.
void FlushStatementLogRepeats();

}  // namespace qel::db
