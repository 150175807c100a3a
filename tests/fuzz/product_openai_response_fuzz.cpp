// Hostile Responses API answers: decoding, gathering the output text and cutting out the marked
// blocks must never crash. The gathered text is never longer than the answer, and every block
// cut out is exactly the text between the first opening marker and the first closing marker
// after it. The raw bytes are also searched as an output text of their own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/product_description.hpp"
#include "product/openai_client.hpp"
#include "product/string_between.hpp"
#include "product/translation_prompt.hpp"

namespace {

using qel::product::kTranslatedFields;

void checkBlocks(std::string_view output) {
  auto translated = qel::product::ApplyTranslation(output, qel::model::ProductDescription{});
  for (const auto& f : kTranslatedFields) {
    auto found = qel::product::GetStringInBetween(output, f.openTag, f.closeTag);
    if (!found.success) {
      if (translated) __builtin_trap();  // a missing block must fail the whole translation
      if (!found.result.empty()) __builtin_trap();
      continue;
    }
    size_t from = output.find(f.openTag) + f.openTag.size();
    if (output.substr(from, found.result.size()) != found.result) __builtin_trap();
    if (output.substr(from + found.result.size(), f.closeTag.size()) != f.closeTag) {
      __builtin_trap();
    }
    if (found.result.find(f.closeTag) != std::string::npos) __builtin_trap();
    if (translated && (*translated).*f.member != found.result) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto record = qel::product::DecodeResponse(body)) {
    std::string output = qel::product::OutputText(*record);
    if (output.size() > body.size()) __builtin_trap();
    checkBlocks(output);
  }
  checkBlocks(body);
  return 0;
}
