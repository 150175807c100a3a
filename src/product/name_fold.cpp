#include "product/name_fold.hpp"

#include <utility>

namespace qel::product {
namespace {

constexpr std::pair<std::string_view, std::string_view> kFolds[] = {
    {"ł", "l"},  {"Ł", "L"},  {"ø", "o"},  {"Ø", "O"},   {"đ", "d"},   {"Đ", "D"},  {"ß", "ss"},
    {"ẞ", "SS"}, {"æ", "ae"}, {"Æ", "AE"}, {"œ", "oe"}, {"Œ", "OE"}, {"ı", "i"},
};

}  // namespace

std::string FoldedName(std::string_view sqlExpression) {
  // REPLACE compares exactly, which is why each capital has its own pair; the letters are
  // constants of this file, never input.
  std::string sql = "CONVERT(" + std::string(sqlExpression) + " USING utf8mb4)";
  for (const auto& [from, to] : kFolds) {
    sql = "REPLACE(" + sql + ", _utf8mb4'" + std::string(from) + "', _utf8mb4'" + std::string(to) +
          "')";
  }
  return sql;
}

}  // namespace qel::product
