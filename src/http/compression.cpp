#include "http/compression.hpp"

#include <cctype>
#include <string>

#include "core/text.hpp"
#include "http/content_coding.hpp"

namespace qel::http {
namespace {

bool isJson(std::string_view contentType) {
  size_t semi = contentType.find(';');
  std::string_view type = contentType.substr(0, semi);
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  return EqualsIgnoreCase(type, "application/json");
}

bool worthCompressing(const Context& c) {
  const Response& res = c.response();
  if (res.body.size() <= kCompressFromBytes) return false;
  if (res.status == 206 || res.status == 204 || res.status == 304) return false;
  if (!c.responseHeader("Content-Encoding").empty()) return false;
  if (!c.responseHeader("Content-Length").empty()) return false;  // a length set by hand stays
  return isJson(c.responseHeader("Content-Type"));
}

}  // namespace

void AddVaryAcceptEncoding(Context& c) {
  std::string vary(c.responseHeader("Vary"));
  if (vary.empty()) {
    c.setHeader("Vary", "Accept-Encoding");
    return;
  }
  if (vary.find('*') != std::string::npos) return;
  std::string lower = vary;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (lower.find("accept-encoding") != std::string::npos) return;
  c.setHeader("Vary", vary + ", Accept-Encoding");
}

Handler CompressJson() {
  return [](Context& c) -> Task<Result<void>> {
    Result<void> r = co_await c.next();
    // An error goes on to the layers above as it came (the access log names it); its
    // answer is short anyway.
    if (!r) co_return r;
    if (!worthCompressing(c)) co_return Result<void>{};
    AddVaryAcceptEncoding(c);
    // A range names bytes of the identity body; such a request gets that body, as before.
    if (!c.header("Range").empty()) co_return Result<void>{};
    if (!AcceptsCoding(c.header("Accept-Encoding"), "gzip")) co_return Result<void>{};
    std::optional<std::string> packed = Gzip(c.response().body);
    if (!packed || packed->size() >= c.response().body.size()) co_return Result<void>{};
    c.mutableResponse().body = std::move(*packed);
    c.setHeader("Content-Encoding", "gzip");
    co_return Result<void>{};
  };
}

}  // namespace qel::http
