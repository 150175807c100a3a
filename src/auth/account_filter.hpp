// Which accounts an administrator asks for, and the page of them that comes back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/role.hpp"

namespace qel::auth {

inline constexpr std::uint64_t kMaxPageSize = 100;
inline constexpr std::uint64_t kDefaultPageSize = 20;

enum class AccountOrder { kNewest, kOldest, kEmail };

struct AccountFilter {
  std::string Text;  // literal substring of the e-mail or "first last"; "" matches all
  std::optional<model::Role> Role;
  std::optional<bool> Active;
  std::optional<bool> Verified;
  std::optional<std::string> Provider;
  AccountOrder Order = AccountOrder::kNewest;
  std::uint64_t Limit = kDefaultPageSize;  // 1..kMaxPageSize, checked by the caller
  std::uint64_t Offset = 0;
};

template <class T>
struct Page {
  std::vector<T> Items;
  std::uint64_t Total = 0;  // matching rows, whatever the page
};

}  // namespace qel::auth
