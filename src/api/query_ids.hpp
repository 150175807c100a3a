// Ids and counts in the query string of the product routes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "http/context.hpp"

namespace qel::api {

// A signed 64-bit decimal: optional sign, digits, nothing else. Negative ids name nothing and
// would wrap to huge unsigned ids, so they are refused too. Missing or malformed:
// ErrBadAttribute.
Result<std::uint64_t> ParseQueryID(const http::Context& c, std::string_view key);

// The same rule for an optional key: nullopt when absent, ErrBadAttribute when malformed or
// outside [min, max].
Result<std::optional<std::uint64_t>> ParseOptionalQueryNumber(const http::Context& c,
                                                              std::string_view key,
                                                              std::uint64_t min,
                                                              std::uint64_t max);

}  // namespace qel::api
