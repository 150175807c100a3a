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
  return json::object{{"check", f.check}, {"field", f.field}, {"detail", f.detail}};
}

json::value ToJson(const Flags& flags) {
  json::array out;
  for (const Flag& f : flags) out.push_back(ToJson(f));
  return out;
}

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
    out.push_back(Flag{std::string(check->get_string()), std::string(field->get_string()),
                       std::string(detail->get_string())});
  }
  return out;
}

std::string Shorten(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "\xE2\x80\xA6";
}

}  // namespace qel::quality
