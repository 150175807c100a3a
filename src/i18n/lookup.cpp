#include "i18n/lookup.hpp"

namespace qel::i18n {

// Until the store lands every lookup misses.
std::string T___(std::uint64_t, std::string_view key) { return std::string(key); }

}  // namespace qel::i18n
