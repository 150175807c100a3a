// The structure of a markup text and the differences between two of them: elements missing,
// added or moved, attributes added, dropped or changed, character references changed. Words
// between the tags are not compared, nor `alt` and `title`, whose words are translated. Used to
// show a reviewer where a machine translation did not keep the source's markup.
#pragma once

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/product_description.hpp"

namespace qel::product {

struct StructureDifference {
  // "element_missing", "element_added", "element_reordered", "attribute_added",
  // "attribute_dropped", "attribute_changed", "reference_missing", "reference_added",
  // "reference_changed", or "not_well_formed" (the proposal fails the markup check).
  std::string kind;
  std::string element;    // the element's name (element and attribute kinds)
  std::string path;       // where it stands, "p[1]/a[2]": in the source, in the proposal for added
  std::string attribute;  // attribute kinds
  std::optional<std::string> source;    // the attribute value or reference in the source
  std::optional<std::string> proposal;  // ... in the proposal
};

// Empty when the proposal keeps the source's structure. The scan is lenient, so a broken
// proposal still yields its differences; very large texts are compared less finely (tags
// beyond the common start and end are then all reported), never slowly.
std::vector<StructureDifference> CompareMarkupStructure(std::string_view source,
                                                        std::string_view proposal);

boost::json::value ToJson(const StructureDifference& d);
boost::json::value ToJson(const std::vector<StructureDifference>& differences);

// {"description": [...], "description_short": [...], "usage": [...]}: the differences of each
// markup field of a translation from its source.
boost::json::value MarkupDifferencesJson(const model::ProductDescription& source,
                                         const model::ProductDescription& proposal);

}  // namespace qel::product
