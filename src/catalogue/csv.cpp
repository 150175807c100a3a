/*
 * Reads CSV text into records in one forward pass, and writes one row of fields back out as a
 * line. The reader moves a byte position and a line number together, so an error can say where it
 * arose. The first breach of the format or of a limit ends the read with an error in place of the
 * records gathered so far.
 */
#include "catalogue/csv.hpp"

#include <algorithm>

#include "core/client_errors.hpp"

namespace qel::catalogue {

std::variant<std::vector<CsvRecord>, CsvError> ParseCsv(std::string_view text,
                                                        const CsvLimits& limits) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<CsvRecord> records;
  size_t line = 1;
  size_t i = 0;
  while (i < text.size()) {
    // Checked before a record is begun, so exactly maxRecords pass: with 2001, any text after the
    // 2001st record is refused.
    if (records.size() == limits.maxRecords) return CsvError{line, &ErrGlossaryImportTooLarge};
    CsvRecord record{.line = line};
    while (true) {  // one field per turn
      std::string field;
      if (i < text.size() && text[i] == '"') {
        ++i;
        while (true) {
          // The line where the record began is named, since by now the count has run on to the end
          // of the text.
          if (i >= text.size()) return CsvError{record.line, &ErrCsvMalformed};
          char ch = text[i++];
          if (ch == '"') {
            if (i < text.size() && text[i] == '"') {
              field.push_back('"');
              ++i;
              continue;
            }
            break;
          }
          if (ch == '\n') ++line;
          field.push_back(ch);
          if (field.size() > limits.maxFieldBytes) return CsvError{line, &ErrCsvMalformed};
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          return CsvError{line, &ErrCsvMalformed};  // text after the closing quote
        }
      } else {
        // After a comma that ends the text this finds nothing and yields an empty field, so "a,"
        // gives two fields.
        size_t end = text.find_first_of(",\r\n", i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(i, end - i);
        if (raw.find('"') != std::string_view::npos || raw.size() > limits.maxFieldBytes) {
          return CsvError{line, &ErrCsvMalformed};
        }
        field.assign(raw);
        i = end;
      }
      record.fields.push_back(std::move(field));
      if (record.fields.size() > limits.maxFields) return CsvError{line, &ErrCsvMalformed};
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      break;
    }
    // The end of the record: CRLF, LF or the end of the text; a CR alone is not one.
    if (i < text.size() && text[i] == '\r') {
      if (i + 1 >= text.size() || text[i + 1] != '\n') return CsvError{line, &ErrCsvMalformed};
      ++i;
    }
    if (i < text.size() && text[i] == '\n') ++i;
    ++line;
    records.push_back(std::move(record));
  }
  return records;
}

// The fields a and b"c come out as a,"b""c" and CRLF; an empty list gives CRLF alone.
std::string CsvLine(const std::vector<std::string_view>& fields) {
  std::string out;
  for (size_t f = 0; f < fields.size(); ++f) {
    if (f > 0) out.push_back(',');
    std::string_view v = fields[f];
    if (v.find_first_of(",\"\r\n") == std::string_view::npos) {
      out.append(v);
      continue;
    }
    out.push_back('"');
    for (char ch : v) {
      if (ch == '"') out.push_back('"');
      out.push_back(ch);
    }
    out.push_back('"');
  }
  out.append("\r\n");
  return out;
}

}  // namespace qel::catalogue
