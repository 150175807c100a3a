/*
 * Runs the tokenizer with a visitor that only notes whether a start tag came by.
 */
#include "product/xhtml.hpp"

#include "product/xml_tokenizer.hpp"

namespace qel::product {
namespace {

class ElementSeen : public XmlVisitor {
 public:
  bool startTag(std::string_view /*name*/, std::span<const XmlAttribute> /*attrs*/) override {
    seen = true;
    return true;
  }
  bool seen = false;
};

}  // namespace

bool isValidXHTML(std::string_view text) {
  ElementSeen visitor;
  // Plain text such as "abc" tokenizes but sets no flag.
  return TokenizeXml(text, visitor) && visitor.seen;
}

}  // namespace qel::product
