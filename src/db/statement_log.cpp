#include "db/statement_log.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "core/json_log.hpp"
#include "core/log.hpp"

namespace qel::db {
namespace {

// Line breaks of our own multi-line SQL read best as spaces.
void appendSql(std::string& out, std::string_view sql) {
  for (char ch : sql) out += (ch == '\n' || ch == '\r') ? ' ' : ch;
}

std::string textRecord(std::string_view sql, std::string_view error) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::string line = fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} [db] ", tm.tm_year + 1900,
                                 tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  log::AppendOneLine(line, error);  // server messages quote input: an e-mail, a value
  line += " [sql] ";
  appendSql(line, sql);
  line += '\n';
  return line;
}

std::string jsonRecord(std::string_view sql, std::string_view error) {
  log::JsonLine line("ERROR");
  line.add("msg", "statement failed").add("error", error).add("sql", sql);
  return line.finish();
}

}  // namespace

void LogStatementError(std::string_view sql, std::string_view error) {
  std::string line = log::JsonEnabled() ? jsonRecord(sql, error) : textRecord(sql, error);
  // One write per record, so lines from concurrent requests never interleave.
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace qel::db
