// The strict XML 1.0 tokenizer under the product-text checks: it reads a text as XML content
// (no single root required) and reports each construct to a visitor, which may refuse it.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qel::product {

struct XmlAttribute {
  std::string_view name;
  std::string_view value;  // as written between the quotes, references not yet decoded
};

// Every call gets a construct the tokenizer has already checked; returning false ends the
// tokenizing with a refusal. Bodies are the text between the construct's delimiters.
class XmlVisitor {
 public:
  virtual ~XmlVisitor() = default;
  virtual bool startTag(std::string_view /*name*/, std::span<const XmlAttribute> /*attrs*/) {
    return true;
  }
  virtual bool comment(std::string_view /*body*/) { return true; }
  virtual bool cdata(std::string_view /*body*/) { return true; }
  virtual bool processingInstruction(std::string_view /*body*/) { return true; }
  virtual bool doctype(std::string_view /*body*/) { return true; }
};

// True when the whole text is well-formed XML content (every element closed by an end tag of
// exactly its name, quoted unique attributes, only the five predefined entities and numeric
// character references, UTF-8 XML characters) and the visitor accepted every construct.
bool TokenizeXml(std::string_view text, XmlVisitor& visitor);

// The text of an attribute value or character data that TokenizeXml accepted, with its
// predefined entities and numeric character references replaced by their characters (UTF-8).
std::string DecodeXmlReferences(std::string_view checked);

}  // namespace qel::product
