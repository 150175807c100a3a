// The safety rule of the shop HTML in product texts: the storefront and the back office render
// it as HTML, so nothing in it may run script, embed another document or change how the rest of
// the page is parsed.
#pragma once

#include <string_view>

namespace qel::product {

// True when the text is well-formed XML content (as isValidXHTML reads it) and holds none of:
// - elements that run or embed code or documents (script, style, iframe, frame, frameset,
//   object, embed, applet, base, link, meta, form, svg, math) or whose content HTML reads as raw
//   text (noscript, noembed, noframes, xmp, textarea, title, plaintext);
// - the form controls (input, button, select, option, optgroup, datalist, output, fieldset,
//   legend), every form* attribute and label's for;
// - event-handler attributes (on...), srcdoc, namespace declarations (xmlns), id and name;
// - a style attribute that the style rule (product/style_rule.hpp) refuses;
// - href, src, action, formaction, poster or background values with a scheme other than http,
//   https, mailto or tel, read after decoding references and dropping ASCII whitespace and
//   control characters;
// - comments, CDATA sections, processing instructions or doctypes that an HTML parser would end
//   earlier than XML does.
// Element and attribute names are compared without ASCII case and without their prefix.
bool isSafeMarkup(std::string_view text);

// The scheme rule above for one attribute value as written (references not decoded).
bool isAllowedURL(std::string_view rawValue);

}  // namespace qel::product
