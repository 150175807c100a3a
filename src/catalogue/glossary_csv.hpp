// A glossary as a CSV file: the header `source,target,kind,case_sensitive,note`, one term a
// line, case_sensitive as true or false. Read back by header name; kind, case_sensitive and
// note may be left out (translate, true, empty).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/glossary.hpp"

namespace qel::catalogue {

inline constexpr size_t kMaxImportBytes = 1 << 20;

std::string GlossaryCsv(const std::vector<StoredTerm>& terms);

struct ImportFile {
  std::vector<ImportRow> rows;   // the rows that read as terms
  std::vector<CsvError> errors;  // the lines that did not, or the whole file (line 1)
};
ImportFile ReadGlossaryCsv(std::string_view text);

}  // namespace qel::catalogue
