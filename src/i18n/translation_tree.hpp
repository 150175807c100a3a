// TranslationResponse: language id → scope → component → key → text. Levels are held by
// shared pointers to immutable maps, so selections share sub-trees with the store's tree.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace qel::i18n {

using KeyMap = std::map<std::string, std::string, std::less<>>;
using ComponentMap = std::map<std::string, std::shared_ptr<const KeyMap>, std::less<>>;
using ScopeMap = std::map<std::string, std::shared_ptr<const ComponentMap>, std::less<>>;
using TranslationResponse = std::map<std::uint64_t, std::shared_ptr<const ScopeMap>>;

// Four nested JSON objects; member names are the ids in decimal, then the names, in
// alphabetical order at every level (so "10" comes before "2").
boost::json::value ToJson(const TranslationResponse& tree);

}  // namespace qel::i18n
