// T___: the translation of a dotted key ("component.key", or "key" in component "be") in scope
// "Backend" for an explicit language. Never fails: a miss yields the key itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel::i18n {

std::string T___(std::uint64_t langId, std::string_view key);

}  // namespace qel::i18n
