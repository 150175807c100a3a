// The checks of a translation over arbitrary bytes (a model's answer is outside input): never
// crash, and a text checked against itself differs in no number, link or glossary term.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "quality/checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t half = size / 2;
  qel::model::ProductDescription source;
  qel::model::ProductDescription target;
  source.Description = std::string(text.substr(0, half));
  target.Description = std::string(text.substr(half));
  source.MetaTitle = source.Description;
  target.MetaTitle = target.Description;
  std::vector<qel::product::GlossaryTerm> terms = {
      {.source = "Lego", .target = "Lego", .kind = "keep", .caseSensitive = false},
      {.source = std::string(text.substr(0, std::min<size_t>(half, 8))),
       .target = std::string(text.substr(0, std::min<size_t>(half, 8))),
       .kind = "translate",
       .caseSensitive = false}};
  (void)qel::quality::RunChecks(source, target, terms);
  for (const qel::quality::Flag& f : qel::quality::RunChecks(target, target, terms)) {
    if (f.check == "numbers" || f.check == "links" || f.check == "glossary") std::abort();
  }
  return 0;
}
