// The glossary's CSV reading over arbitrary bytes (an administrator's upload is outside input):
// never crashes, and the terms it reads, written out again, read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalogue/glossary_csv.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  qel::catalogue::ImportFile file = qel::catalogue::ReadGlossaryCsv(text);
  std::vector<qel::catalogue::StoredTerm> terms;
  for (const auto& row : file.rows) terms.push_back({.term = row.term});
  qel::catalogue::ImportFile again =
      qel::catalogue::ReadGlossaryCsv(qel::catalogue::GlossaryCsv(terms));
  if (!again.errors.empty() || again.rows.size() != file.rows.size()) std::abort();
  for (size_t i = 0; i < file.rows.size(); ++i) {
    const auto& a = file.rows[i].term;
    const auto& b = again.rows[i].term;
    if (a.source != b.source || a.target != b.target || a.kind != b.kind ||
        a.caseSensitive != b.caseSensitive || a.note != b.note) {
      std::abort();
    }
  }
  return 0;
}
