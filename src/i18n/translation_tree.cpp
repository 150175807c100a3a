/*
 * Turns the nested translation maps into nested JSON objects, one helper per level, each passing
 * the next one down to objectOf. The outermost level is first re-sorted by the decimal text of its
 * ids.
 */
#include "i18n/translation_tree.hpp"

#include <boost/json/object.hpp>
#include <string>

namespace qel::i18n {

namespace {

// `inner` receives the dereferenced sub-map, so no pointer in the tree may be null.
template <class Map, class Inner>
boost::json::object objectOf(const Map& m, Inner inner) {
  boost::json::object o;
  o.reserve(m.size());
  for (const auto& [name, sub] : m) o.emplace(name, inner(*sub));
  return o;
}

boost::json::object keysJson(const KeyMap& keys) {
  boost::json::object o;
  o.reserve(keys.size());
  for (const auto& [k, text] : keys) o.emplace(k, text);
  return o;
}

boost::json::object componentsJson(const ComponentMap& m) { return objectOf(m, keysJson); }
boost::json::object scopesJson(const ScopeMap& m) { return objectOf(m, componentsJson); }

}  // namespace

boost::json::value ToJson(const TranslationResponse& tree) {
  // Ids are written as text, and text sorts differently from numbers.
  std::map<std::string, const ScopeMap*> byName;
  // Borrowed pointers suffice, as `tree` outlives this map.
  for (const auto& [id, scopes] : tree) byName.emplace(std::to_string(id), scopes.get());
  boost::json::object o;
  o.reserve(byName.size());
  for (const auto& [name, scopes] : byName) o.emplace(name, scopesJson(*scopes));
  return o;
}

}  // namespace qel::i18n
