// Small text helpers shared by every area.
#pragma once

#include <string>
#include <string_view>

namespace qel {

std::string_view TrimSpace(std::string_view s);
std::string ToLower(std::string_view s);
bool HasLineBreak(std::string_view s);
// ASCII case-insensitive equality (header names, tokens).
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// Lower-case hexadecimal of the bytes.
std::string HexEncode(std::string_view bytes);

}  // namespace qel
