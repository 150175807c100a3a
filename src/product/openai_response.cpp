/*
 * Decodes the JSON body of an answer into a ResponseRecord and joins the text found in it.
 * DecodeResponse reads the top-level members and passes each output item to decodeItem, which
 * reads its content parts. An error at any depth is handed up and ends the decoding, so a caller
 * gets a whole record or none.
 */
#include <fmt/format.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "product/openai_client.hpp"

namespace qel::product {
namespace {

namespace json = boost::json;

// An absent or null member leaves `out` untouched, which for the fresh records here means an empty
// string.
Result<void> readString(const json::object& obj, std::string_view key, std::string& out) {
  const json::value* v = obj.if_contains(key);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_string()) return Fail(Error(fmt::format("response: {} is not a string", key)));
  out = std::string(v->get_string());
  return {};
}

// A list member that may be absent or null.
Result<const json::array*> readList(const json::object& obj, std::string_view key) {
  const json::value* v = obj.if_contains(key);
  if (v == nullptr || v->is_null()) return static_cast<const json::array*>(nullptr);
  if (!v->is_array()) return Fail(Error(fmt::format("response: {} is not a list", key)));
  // The pointer leads into the parsed value, which must outlive its use; DecodeResponse keeps that
  // value until it returns.
  return &v->get_array();
}

Result<ResponseOutputItem> decodeItem(const json::value& v) {
  if (!v.is_object()) return Fail(Error("response: output item is not an object"));
  const json::object& obj = v.get_object();
  ResponseOutputItem item;
  QEL_TRY_VOID(readString(obj, "type", item.type));
  QEL_TRY(const json::array* content, readList(obj, "content"));
  if (content == nullptr) return item;
  for (const json::value& p : *content) {
    if (!p.is_object()) return Fail(Error("response: content part is not an object"));
    ResponseContentPart part;
    QEL_TRY_VOID(readString(p.get_object(), "type", part.type));
    QEL_TRY_VOID(readString(p.get_object(), "text", part.text));
    item.content.push_back(std::move(part));
  }
  return item;
}

// Usage is read where it is well formed and ignored otherwise: it never decides an answer.
void readUsage(const json::object& obj, ResponseRecord& r) {
  const json::value* usage = obj.if_contains("usage");
  if (usage == nullptr || !usage->is_object()) return;
  auto count = [&](std::string_view key) -> std::uint64_t {
    const json::value* v = usage->get_object().if_contains(key);
    if (v == nullptr) return 0;
    // The parser stores a whole number as int64 when it fits and as uint64 only above that range,
    // so both kinds are read: 1200 comes through the next test, while -5 and 12.5 count as 0.
    if (v->is_uint64()) return v->get_uint64();
    if (v->is_int64() && v->get_int64() > 0) return static_cast<std::uint64_t>(v->get_int64());
    return 0;
  };
  r.inputTokens = count("input_tokens");
  r.outputTokens = count("output_tokens");
}

}  // namespace

Result<ResponseRecord> DecodeResponse(std::string_view body) {
  boost::system::error_code ec;
  // With an error code given, malformed JSON is reported through `ec` instead of an exception.
  json::value v = json::parse(body, ec);
  if (ec) return Fail(Error(fmt::format("response: invalid JSON: {}", ec.message())));
  if (!v.is_object()) return Fail(Error("response: not a JSON object"));
  const json::object& obj = v.get_object();
  ResponseRecord r;
  QEL_TRY_VOID(readString(obj, "id", r.id));
  QEL_TRY_VOID(readString(obj, "status", r.status));
  // Read before the output list, so an answer without output still carries its token counts.
  readUsage(obj, r);
  QEL_TRY(const json::array* output, readList(obj, "output"));
  if (output == nullptr) return r;
  for (const json::value& item : *output) {
    QEL_TRY(ResponseOutputItem decoded, decodeItem(item));
    r.output.push_back(std::move(decoded));
  }
  return r;
}

std::string OutputText(const ResponseRecord& r) {
  std::string out;
  for (const auto& item : r.output) {
    for (const auto& part : item.content) {
      // Parts of other types are skipped; a record without a matching part gives an empty string.
      if (part.type == "output_text") out += part.text;
    }
  }
  return out;
}

}  // namespace qel::product
