/*
 * Finds the numbers in two visible texts and flags the field when they differ as multisets. A scan
 * splits each number into digit groups and the separators between them, and from these a canonical
 * form is worked out that no longer depends on the local way of writing. Comparison uses the
 * canonical forms; the flag's detail shows them too, while its values quote the numbers as
 * written.
 */
#include "quality/number_check.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace qel::quality {
namespace {

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// The separator at text[at], its length in bytes, or 0. Spaces and apostrophes only ever group
// thousands; '.' and ',' may also mark the decimals.
size_t separatorAt(std::string_view text, size_t at, bool& groupingOnly) {
  static constexpr std::string_view kGrouping[] = {
      " ", "'", "\xC2\xA0", "\xE2\x80\xAF", "\xE2\x80\x89", "\xE2\x80\x99"};
  if (text[at] == '.' || text[at] == ',') {
    groupingOnly = false;
    return 1;
  }
  for (std::string_view s : kGrouping) {
    if (text.substr(at).starts_with(s)) {
      groupingOnly = true;
      return s.size();
    }
  }
  return 0;
}

size_t digitsFrom(std::string_view text, size_t at) {
  size_t end = at;
  while (end < text.size() && isDigit(text[end])) ++end;
  return end - at;
}

std::string canonical(const std::vector<std::string_view>& groups, const std::string& seps) {
  // The decimal mark is the last separator when it is a point or comma used once, unless it
  // looks like thousands grouping (three digits after it, nothing else marking the decimals).
  int decimalAt = -1;
  // Only the last separator can mark decimals. "1.299,00" has a point before its comma, so the
  // comma does and the result is 1299; "1.299" has three digits after a lone point, so it groups
  // and gives 1299 as well; "0,125" escapes that by its leading 0 and gives 0.125.
  if (!seps.empty() && (seps.back() == '.' || seps.back() == ',')) {
    char last = seps.back();
    auto uses = std::count(seps.begin(), seps.end(), last);
    bool otherMarkBefore = seps.find(last == '.' ? ',' : '.') != std::string::npos;
    bool threeAfter = groups.back().size() == 3;
    bool leadingZero = groups.size() == 2 && groups.front() == "0";
    if (uses == 1 && (otherMarkBefore || !threeAfter || leadingZero)) {
      decimalAt = static_cast<int>(seps.size()) - 1;
    }
  }
  std::string whole;
  std::string fraction;
  for (size_t g = 0; g < groups.size(); ++g) {
    // Separator n stands between groups n and n + 1, so the groups after decimalAt are the
    // fraction.
    if (decimalAt >= 0 && static_cast<int>(g) > decimalAt) {
      fraction.append(groups[g]);
    } else {
      whole.append(groups[g]);
    }
  }
  std::string_view digits = whole;
  // Zeros that do not change the value go, so "007" equals "7" and "2,50" equals "2.5". For an
  // all-zero whole part find_first_not_of returns npos, which min turns into the full length; the
  // "0" below then stands in.
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string out(digits.empty() ? "0" : digits);
  if (!fraction.empty()) out.append(".").append(fraction);
  return out;
}

std::string listed(const std::vector<std::string>& numbers) {
  if (numbers.empty()) return "none";
  return Shorten(fmt::format("{}", fmt::join(numbers, ", ")), 120);
}

struct FoundNumber {
  std::string canonical;
  // A view into the scanned text, so it must not outlive that text; canonical is an owned copy.
  std::string_view written;
};

std::vector<FoundNumber> scanNumbers(std::string_view text) {
  std::vector<FoundNumber> out;
  size_t i = 0;
  while (i < text.size()) {
    if (!isDigit(text[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    std::vector<std::string_view> groups;
    std::string seps;
    size_t len = digitsFrom(text, i);
    groups.push_back(text.substr(i, len));
    i += len;
    while (i < text.size()) {
      bool groupingOnly = false;
      size_t sepLen = separatorAt(text, i, groupingOnly);
      // A separator counts only with a digit after it. In "costs 5." or "5, then" the mark is left
      // out, and i has not moved past it, so the written form ends at the 5.
      if (sepLen == 0 || i + sepLen >= text.size()) break;
      size_t next = digitsFrom(text, i + sepLen);
      if (next == 0) break;
      // "5 mugs 3" is two numbers: a space only joins groups of thousands ("1 299").
      if (groupingOnly && (next != 3 || groups.back().size() > 3)) break;
      // One char per separator, however many bytes it has in the text, keeps seps exactly one
      // shorter than groups, which canonical relies on for its indexes.
      seps.push_back(groupingOnly ? ' ' : text[i]);
      groups.push_back(text.substr(i + sepLen, next));
      i += sepLen + next;
    }
    out.push_back(FoundNumber{canonical(groups, seps), text.substr(start, i - start)});
  }
  return out;
}

// The numbers as the text writes them, for a person to find them ("1 299,00", not "1299").
std::vector<std::string> writtenNumbers(const std::vector<FoundNumber>& found) {
  std::vector<std::string> out;
  for (const FoundNumber& n : found) out.emplace_back(n.written);
  return out;
}

}  // namespace

std::vector<std::string> NumbersIn(std::string_view text) {
  std::vector<std::string> out;
  for (FoundNumber& n : scanNumbers(text)) out.push_back(std::move(n.canonical));
  return out;
}

void CheckNumbers(std::string_view field, std::string_view sourceVisible,
                  std::string_view targetVisible, Flags& out) {
  std::vector<FoundNumber> sourceFound = scanNumbers(sourceVisible);
  std::vector<FoundNumber> targetFound = scanNumbers(targetVisible);
  std::vector<std::string> source;
  std::vector<std::string> target;
  for (const FoundNumber& n : sourceFound) source.push_back(n.canonical);
  for (const FoundNumber& n : targetFound) target.push_back(n.canonical);
  // Sorted copies make the test independent of order, as a translation may rearrange a sentence;
  // source and target keep text order for the detail. "1,5" against "15" is flagged, being 1.5 and
  // 15.
  std::vector<std::string> a = source;
  std::vector<std::string> b = target;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  if (a == b) return;
  out.push_back(Flag{std::string(kCheckNumbers),
                     std::string(field),
                     fmt::format("source {}; translation {}", listed(source), listed(target)),
                     "numbers_differ",
                     {{"source", ListedValues(writtenNumbers(sourceFound), 40)},
                      {"translation", ListedValues(writtenNumbers(targetFound), 40)}}});
}

}  // namespace qel::quality
