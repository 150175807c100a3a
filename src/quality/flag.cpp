/*
 * Turns flags into JSON and reads stored JSON back. Writing copies the five members as they stand;
 * reading tests each shape first, so a damaged entry is dropped and a damaged reason is blanked
 * without losing the flags around it. The two helpers at the end serve the checks, which use them
 * to bound how much text and how many list entries a flag carries.
 */
#include "quality/flag.hpp"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace qel::quality {

namespace json = boost::json;

bool IsCheckName(std::string_view name) {
  return std::find(kChecks.begin(), kChecks.end(), name) != kChecks.end();
}

json::value ToJson(const Flag& f) {
  return json::object{{"check", f.check},
                      {"field", f.field},
                      {"detail", f.detail},
                      {"reason", f.reason},
                      {"values", f.values}};
}

json::value ToJson(const Flags& flags) {
  json::array out;
  for (const Flag& f : flags) out.push_back(ToJson(f));
  return out;
}

namespace {

bool isReasonName(std::string_view s) {
  return s.size() <= 64 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

// Doubles, booleans, null and nested objects fail, and so does a list with a single entry that is
// not a string. An empty list passes.
bool isValue(const json::value& v) {
  if (v.is_string() || v.is_int64() || v.is_uint64()) return true;
  if (!v.is_array()) return false;
  const json::array& a = v.get_array();
  return std::all_of(a.begin(), a.end(), [](const json::value& e) { return e.is_string(); });
}

// The values of a stored flag that have a shape a screen can show: numbers, text, lists of text.
json::object valuesFrom(const json::value* v) {
  json::object out;
  if (v == nullptr || !v->is_object()) return out;
  for (const auto& [key, value] : v->get_object()) {
    if (isReasonName(key) && isValue(value)) out.emplace(key, value);
  }
  return out;
}

}  // namespace

Flags FlagsFromJson(const json::value& v) {
  Flags out;
  if (!v.is_array()) return out;
  for (const json::value& item : v.get_array()) {
    const json::object* o = item.if_object();
    if (o == nullptr) continue;
    const json::value* check = o->if_contains("check");
    const json::value* field = o->if_contains("field");
    const json::value* detail = o->if_contains("detail");
    if (check == nullptr || field == nullptr || detail == nullptr || !check->is_string() ||
        !field->is_string() || !detail->is_string() || !IsCheckName(check->get_string())) {
      continue;
    }
    // Unlike the three members above, a missing or malformed reason does not cost the flag: it
    // becomes "" and the values are dropped with it.
    const json::value* reason = o->if_contains("reason");
    bool hasReason = reason != nullptr && reason->is_string() && isReasonName(reason->get_string());
    out.push_back(Flag{std::string(check->get_string()), std::string(field->get_string()),
                       std::string(detail->get_string()),
                       hasReason ? std::string(reason->get_string()) : std::string(),
                       hasReason ? valuesFrom(o->if_contains("values")) : json::object()});
  }
  return out;
}

json::array ListedValues(const std::vector<std::string>& items, size_t maxBytes) {
  json::array out;
  for (size_t i = 0; i < items.size() && i < kMaxListedValues; ++i) {
    out.emplace_back(Shorten(items[i], maxBytes));
  }
  return out;
}

std::string Shorten(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // text[cut] is the first byte left out. While it is a UTF-8 continuation byte, the cut would
  // split a character, so it moves back: "aé" (3 bytes) with maxBytes 2 gives "a…". The ellipsis
  // comes on top, so a result can be 3 bytes longer than maxBytes.
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "\xE2\x80\xA6";
}

}  // namespace qel::quality
