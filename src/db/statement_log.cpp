/*
 * Writes failed SQL statements to standard output, as text lines or JSON depending on the log's
 * setting. Each failure first passes a shared filter, which decides whether it is written in full
 * now or only counted and reported later in a summary. The filter is used under a mutex, while
 * writing happens after the mutex is released, so a slow output does not block threads at the
 * filter.
 */
#include "db/statement_log.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
  // The tm fields count years from 1900 and months from 0, hence the additions.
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

// One write per record, so lines from concurrent requests never interleave.
void writeRecord(const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
    // Gives up on the rest of the record; a failed write is not reported to the caller. A partial
    // write goes round the loop again.
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The filter's text of a failure: the statement, a NUL (in neither part), the error.
std::string filterText(std::string_view sql, std::string_view error) {
  std::string text(sql);
  text += '\0';
  text += error;
  return text;
}

void writeSummary(const log::RepeatFilter::Record& r) {
  std::string_view text = r.text;
  // The first NUL splits the text back into the parts filterText joined; without one, the whole
  // text is taken as the statement.
  size_t cut = text.find('\0');
  std::string_view sql = text.substr(0, cut);
  // The error is quoted only for a record that counts repeats; one with only held failures gets
  // the general wording.
  std::string error = r.repeated > 0 && cut != std::string_view::npos
                          ? std::string(text.substr(cut + 1))
                          : "failures of this statement";
  // The text form carries the counts in a suffix, the JSON form in fields of their own.
  if (!log::JsonEnabled()) {
    writeRecord(textRecord(sql, error + log::RepeatSuffix(r)));
    return;
  }
  log::JsonLine line("ERROR");
  line.add("msg", "statement failed").add("error", error).add("sql", sql);
  if (r.repeated > 0) line.add("repeated", static_cast<std::int64_t>(r.repeated));
  if (r.held > 0) line.add("not_written", static_cast<std::int64_t>(r.held));
  writeRecord(line.finish());
}

struct Repeats {
  std::mutex mu;
  std::optional<log::RepeatFilter> filter;  // made at the first failure, with the log's limits
};
Repeats& repeats() {
  static Repeats r;
  return r;
}

// Admit runs with the mutex held and must not come back here, as the mutex is not recursive.
// Whatever it puts in `out` is written as summaries.
template <class Admit>
void throughFilter(Admit admit) {
  std::vector<log::RepeatFilter::Record> out;
  {
    std::lock_guard lock(repeats().mu);
    auto& filter = repeats().filter;
    if (!filter) {
      // The limits are read once, by whichever call comes first, a flush included; later changes
      // to them are not picked up here.
      filter.emplace(log::GetRepeatLimits(), [] { return std::chrono::steady_clock::now(); });
    }
    admit(*filter, out);
  }
  for (const auto& r : out) writeSummary(r);
}

}  // namespace

void LogStatementError(std::string_view sql, std::string_view error) {
  bool write = false;
  throughFilter([&](log::RepeatFilter& f, std::vector<log::RepeatFilter::Record>& out) {
    std::vector<log::RepeatFilter::Record> admitted;
    f.admit(sql, filterText(sql, error), admitted);
    for (auto& r : admitted) {
      // Both counts at zero mean this failure itself is to be written, so the original statement
      // and error are used below; any other record is a summary.
      if (r.repeated == 0 && r.held == 0) {
        write = true;
      } else {
        out.push_back(std::move(r));
      }
    }
  });
  // Comes after throughFilter has written the summaries, so they stand before this failure in the
  // log.
  if (write) writeRecord(log::JsonEnabled() ? jsonRecord(sql, error) : textRecord(sql, error));
}

// Writes the summaries the filter hands out on a flush, without waiting for another failure.
void FlushStatementLogRepeats() {
  throughFilter(
      [](log::RepeatFilter& f, std::vector<log::RepeatFilter::Record>& out) { f.flush(out); });
}

}  // namespace qel::db
