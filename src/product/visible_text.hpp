// The words a person sees in a product text: its tags taken out, its character references
// decoded. The scan is lenient, so a broken or cut-off text still gives what it holds; the
// glossary, the checks and the prompt's choice of terms all read texts through it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qel::product {

struct MarkupTag {
  std::string name;             // lower case; "" for comments, declarations, instructions
  bool closing = false;         // </p>
  bool selfClosing = false;     // <br/>
  bool complete = true;         // false when the text ends before the tag's '>'
  std::string_view attributes;  // as written after the name, up to '>' or '/>'
};

// Calls onText with each run of character data (references not decoded) and onTag with each
// tag, in order.
void ScanMarkup(std::string_view text, const std::function<void(std::string_view)>& onText,
                const std::function<void(const MarkupTag&)>& onTag);

// Character references (the five named ones, &nbsp; and numeric ones) replaced by their
// characters; anything else is kept as written.
std::string DecodeReferences(std::string_view text);

// The text runs decoded, each tag standing as one space so that words either side stay apart.
std::string VisibleText(std::string_view markup);

}  // namespace qel::product
