// Translation rows with their scope and component (qel_translations, qel_scopes, qel_components).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/language.hpp"

namespace qel::model {

struct Scope {
  std::uint64_t ID = 0;
  std::string Name;
  static constexpr std::string_view TableName() { return "qel_scopes"; }
};

struct Component {
  std::uint64_t ID = 0;
  std::string Name;
  static constexpr std::string_view TableName() { return "qel_components"; }
};

struct Translation {
  std::uint64_t LangID = 0;
  std::uint64_t ScopeID = 0;
  std::uint64_t ComponentID = 0;
  std::string Key;
  std::optional<std::string> Data;  // NULL counts as the empty text
  ::qel::model::Language Language;
  ::qel::model::Scope Scope;
  ::qel::model::Component Component;

  static constexpr std::string_view TableName() { return "qel_translations"; }
};

}  // namespace qel::model
