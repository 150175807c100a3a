// Request targets and query strings: splitting, percent-decoding, parameter lookup.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/context.hpp"
#include "http/router.hpp"
#include "http/target.hpp"
#include "http/url_decode.hpp"

// Splits the input as a request target, then looks up parameters through a Context built from it;
// a refused target ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto target = qel::http::ParseTarget(input);
  if (!target) return 0;
  // An escape such as %41 shrinks from three bytes to one, and other bytes keep their count.
  if (target->path.size() > target->rawPath.size()) __builtin_trap();  // decoding never grows

  for (const auto& [name, value] : qel::http::ParseQueryString(target->query)) {
    if (name.empty()) __builtin_trap();
  }
  qel::http::Router router;
  qel::http::Request req;
  req.method = "GET";
  req.target = std::string(input);
  req.path = target->path;
  qel::http::Context c(req, router);
  (void)c.query("lang_id");
  (void)c.query(target->path);
  return 0;
}
