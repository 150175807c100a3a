#include "product/safe_markup.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/text.hpp"
#include "product/style_rule.hpp"
#include "product/xml_tokenizer.hpp"

namespace qel::product {
namespace {

// Code and embedded documents, then the elements whose content an HTML parser takes as raw
// text: inside those a comment that XML sees as inert can close the element early in HTML.
// Then the form controls: shown inside the shop's page they join its forms (form=, formaction=)
// and post what the page holds wherever they name.
constexpr std::array<std::string_view, 30> kRefusedElements = {
    "script",   "style",   "iframe",   "frame",    "frameset", "object", "embed",
    "applet",   "base",    "link",     "meta",     "form",     "svg",    "math",
    "noscript", "noembed", "noframes", "xmp",      "textarea", "title",  "plaintext",
    "input",    "button",  "select",   "option",   "optgroup", "datalist", "output",
    "fieldset", "legend"};
constexpr std::array<std::string_view, 6> kURLAttributes = {"href",   "src",        "action",
                                                            "formaction", "poster", "background"};
constexpr std::array<std::string_view, 4> kAllowedSchemes = {"http", "https", "mailto", "tel"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// "svg:script" is "script" in a document that binds the prefix: the local name decides.
std::string localName(std::string_view name) {
  size_t colon = name.rfind(':');
  return ToLower(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// id and name are refused outright: either one becomes a property of window or document in
// the page that shows the text (DOM clobbering), and no short list knows every global the
// storefront's scripts read.
bool isSafeAttribute(std::string_view element, const XmlAttribute& attr) {
  std::string full = ToLower(attr.name);
  if (full == "xmlns" || full.starts_with("xmlns:")) return false;
  std::string local = localName(attr.name);
  if (local.starts_with("on") || local == "srcdoc") return false;
  if (local.starts_with("form") || local == "id" || local == "name") return false;
  if (local == "for" && element == "label") return false;
  if (local == "style") return isAllowedStyle(DecodeXmlReferences(attr.value));
  return !contains(kURLAttributes, local) || isAllowedURL(attr.value);
}

class SafetyRule : public XmlVisitor {
 public:
  bool startTag(std::string_view name, std::span<const XmlAttribute> attrs) override {
    std::string element = localName(name);
    if (contains(kRefusedElements, element)) return false;
    return std::all_of(attrs.begin(), attrs.end(),
                       [&](const XmlAttribute& a) { return isSafeAttribute(element, a); });
  }
  // HTML also ends a comment at "<!-->" and "<!--->".
  bool comment(std::string_view body) override {
    return !body.starts_with(">") && !body.starts_with("->");
  }
  // HTML reads these as bogus comments or a doctype that end at the first '>'.
  bool cdata(std::string_view body) override { return !body.contains('>'); }
  bool processingInstruction(std::string_view body) override { return !body.contains('>'); }
  bool doctype(std::string_view body) override { return !body.contains('>'); }
};

}  // namespace

bool isAllowedURL(std::string_view rawValue) {
  std::string url;
  for (char c : DecodeXmlReferences(rawValue)) {
    auto b = static_cast<unsigned char>(c);
    if (b > 0x20 && b != 0x7F) url += c;  // browsers skip these inside a scheme
  }
  size_t end = url.find_first_of(":/?#");
  if (end == std::string::npos || url[end] != ':') return true;  // relative
  return contains(kAllowedSchemes, ToLower(std::string_view(url).substr(0, end)));
}

bool isSafeMarkup(std::string_view text) {
  SafetyRule rule;
  return TokenizeXml(text, rule);
}

}  // namespace qel::product
