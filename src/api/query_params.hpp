// Strict readers of query parameters shared by the endpoints: each refuses anything but the
// plain form with ErrBadAttribute, so a malformed parameter never reaches a service.
#pragma once

#include <cstdint>
#include <optional>

#include "core/result.hpp"
#include "http/context.hpp"

namespace qel::api {

// A required id: an optional sign and decimal digits, not negative, within a signed 64-bit
// range (negative ids would wrap to huge unsigned ones).
Result<std::uint64_t> QueryID(const http::Context& c, std::string_view key);
// An optional count in [min, max]; nullopt when the parameter is absent.
Result<std::optional<std::uint64_t>> QueryOptionalCount(const http::Context& c,
                                                        std::string_view key, std::uint64_t min,
                                                        std::uint64_t max);
// The same with `fallback` when the parameter is absent.
Result<std::uint64_t> QueryCount(const http::Context& c, std::string_view key,
                                 std::uint64_t fallback, std::uint64_t min, std::uint64_t max);
// An optional "true" or "false"; nullopt when absent.
Result<std::optional<bool>> QueryFlag(const http::Context& c, std::string_view key);

}  // namespace qel::api
