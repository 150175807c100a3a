// RFC 4180 CSV, read and written: fields separated by commas, records by CRLF (a bare LF is
// read too), fields with a comma, quote or line break quoted with quotes doubled. Reading is
// bounded (bytes, records, fields, field size) and strict, so a hostile file costs little and
// a malformed one is refused at the line where it goes wrong.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"

namespace qel::catalogue {

struct CsvLimits {
  size_t maxRecords = 2001;
  size_t maxFields = 16;
  size_t maxFieldBytes = 2000;
};

struct CsvRecord {
  size_t line = 0;  // the line the record starts on, from 1
  std::vector<std::string> fields;
};

struct CsvError {
  size_t line = 0;
  const ErrorValue* error = nullptr;
};

// The records of `text` (a UTF-8 byte order mark at the start is skipped), or where and why
// it is not CSV within the limits.
std::variant<std::vector<CsvRecord>, CsvError> ParseCsv(std::string_view text,
                                                        const CsvLimits& limits = {});

// One record, quoted where needed, ending in CRLF.
std::string CsvLine(const std::vector<std::string_view>& fields);

}  // namespace qel::catalogue
