// The log of failed statements on standard output: one line with the SQL text (placeholders,
// never parameter values, which may be secrets) and the error.
#pragma once

#include <string_view>

namespace qel::db {

void LogStatementError(std::string_view sql, std::string_view error);

}  // namespace qel::db
