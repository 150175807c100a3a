/*
 * Joins the writable texts into one framed string and hashes it, so equal texts give equal tags.
 */
#include "product/texts_tag.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <string_view>

#include "core/text.hpp"
#include "product/product_description_service.hpp"
#include "product/writable_texts.hpp"

namespace qel::product {
namespace {

// The framing keeps every field boundary unambiguous: "name\0length\0bytes".
void appendFramed(std::string& out, std::string_view name, std::string_view text) {
  out += name;
  out += '\0';
  // The length separates texts that would otherwise run together: "ab" then "c" hashes differently
  // from "a" then "bc".
  out += std::to_string(text.size());
  out += '\0';
  out += text;
}

}  // namespace

std::string ProductTextsTag(const model::ProductDescription& p) {
  std::string framed;
  for (std::string_view name : kWritableFields) {
    appendFramed(framed, name, TextOf(p, name));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(framed.data(), framed.size(), digest, &length, EVP_sha256(), nullptr);
  // The first 16 of the 32 digest bytes become 32 hex digits. The quotes belong to the tag, so a
  // comparison must include them.
  std::string_view bytes(reinterpret_cast<const char*>(digest), std::min(length, 16u));
  return '"' + HexEncode(bytes) + '"';
}

}  // namespace qel::product
