/*
 * Writes glossary terms as CSV and reads such a file back into checked rows. Reading goes from
 * coarse to fine: encoding, CSV syntax, header, then row by row. A fault in the first three ends
 * the read with one error and no rows, while a bad row adds its line to the errors and the read
 * goes on. Rows and errors can therefore both be filled, and a caller has to look at both.
 */
#include "catalogue/glossary_csv.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "catalogue/glossary_rules.hpp"
#include "core/client_errors.hpp"
#include "core/text.hpp"

namespace qel::catalogue {
namespace {

constexpr std::array<std::string_view, 5> kColumns = {"source", "target", "kind", "case_sensitive",
                                                      "note"};

// The line of the first byte that is not UTF-8 (or a NUL), or 0 when all is well.
size_t firstBadLine(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  auto length = static_cast<int32_t>(text.size());
  size_t line = 1;
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // U8_NEXT moves i past the character itself and gives a negative value for an ill-formed
    // sequence, so c <= 0 catches that as well as NUL. With "a", a line break and a lone 0xFF byte
    // the answer is 2.
    U8_NEXT(bytes, i, length, c);
    if (c <= 0) return line;
    if (c == '\n') ++line;
  }
  return 0;
}

// An empty flag, which is also what an absent column yields, means true; "yes" is neither word and
// gives nullopt, which refuses the row.
std::optional<bool> readFlag(std::string_view text) {
  std::string value = ToLower(TrimSpace(text));
  if (value.empty() || value == "true") return true;
  if (value == "false") return false;
  return std::nullopt;
}

}  // namespace

std::string GlossaryCsv(const std::vector<StoredTerm>& terms) {
  std::string out = CsvLine({kColumns.begin(), kColumns.end()});
  for (const StoredTerm& s : terms) {
    const product::GlossaryTerm& t = s.term;
    out += CsvLine({t.source, t.target, t.kind, t.caseSensitive ? "true" : "false", t.note});
  }
  return out;
}

ImportFile ReadGlossaryCsv(std::string_view text) {
  ImportFile file;
  if (size_t bad = firstBadLine(text); bad > 0) {
    file.errors.push_back(CsvError{bad, &ErrCsvNotUTF8});
    return file;
  }
  // One record more than the term limit, to leave room for the header.
  auto parsed = ParseCsv(text, CsvLimits{.maxRecords = kMaxTermsPerPair + 1});
  if (const CsvError* error = std::get_if<CsvError>(&parsed)) {
    file.errors.push_back(*error);
    return file;
  }
  const std::vector<CsvRecord>& records = std::get<std::vector<CsvRecord>>(parsed);
  if (records.empty()) {
    file.errors.push_back(CsvError{1, &ErrCsvHeader});
    return file;
  }
  // Where each known column stands; an unknown or repeated name is refused, so that a typo
  // does not quietly drop a column.
  std::map<std::string, size_t> at;
  const CsvRecord& header = records.front();
  for (size_t i = 0; i < header.fields.size(); ++i) {
    std::string name = ToLower(TrimSpace(header.fields[i]));
    bool known = std::find(kColumns.begin(), kColumns.end(), name) != kColumns.end();
    if (!known || !at.emplace(name, i).second) {
      file.errors.push_back(CsvError{header.line, &ErrCsvHeader});
      return file;
    }
  }
  if (!at.contains("source") || !at.contains("target")) {
    file.errors.push_back(CsvError{header.line, &ErrCsvHeader});
    return file;
  }
  for (size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    if (record.fields.size() == 1 && TrimSpace(record.fields[0]).empty()) continue;  // blank
    // Must come before field() is used, which indexes this record by the header's positions.
    if (record.fields.size() != header.fields.size()) {
      file.errors.push_back(CsvError{record.line, &ErrCsvFieldCount});
      continue;
    }
    auto field = [&](std::string_view name) -> std::string {
      auto it = at.find(std::string(name));
      return it == at.end() ? std::string() : record.fields[it->second];
    };
    product::GlossaryTerm term{.source = field("source"), .target = field("target")};
    // CheckedTerm compares the kind exactly, so case and outer blanks are evened out here: " Keep
    // " becomes "keep".
    std::string kind = ToLower(TrimSpace(field("kind")));
    term.kind = kind.empty() ? std::string(product::kTermTranslate) : kind;
    std::optional<bool> caseSensitive = readFlag(field("case_sensitive"));
    term.note = field("note");
    auto checked = CheckedTerm(std::move(term));
    if (!caseSensitive || !checked) {
      file.errors.push_back(CsvError{record.line, &ErrGlossaryTermInvalid});
      continue;
    }
    checked->caseSensitive = *caseSensitive;
    file.rows.push_back(ImportRow{record.line, std::move(*checked)});
  }
  return file;
}

}  // namespace qel::catalogue
