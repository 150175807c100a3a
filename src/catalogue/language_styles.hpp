// The style of each language's translations, set by administrators: the form of address
// (formal, informal or unset) and a short note, both carried to the model when set.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/task.hpp"
#include "db/pool.hpp"
#include "product/translation_guide.hpp"

namespace qel::catalogue {

struct LanguageStyle {
  std::uint64_t langID = 0;
  std::string formality;  // "formal", "informal" or "" (unset)
  std::string note;
};

class LanguageStyles {
 public:
  explicit LanguageStyles(db::Pool& db) : db_(db) {}

  // One per active language, by id; unset ones with "" and "".
  Task<Result<std::vector<LanguageStyle>>> List();
  // Unset ("" and "") when none was set.
  Task<Result<LanguageStyle>> Get(std::uint64_t langID);
  // ErrLanguageStyleInvalid (formality, a note over 500 characters or with line breaks),
  // ErrLanguageNotFound (no such language). `style` must live until the call ends.
  Task<Result<LanguageStyle>> Put(std::uint64_t userID, const LanguageStyle& style);

 private:
  db::Pool& db_;
};

boost::json::value ToJson(const LanguageStyle& s);

}  // namespace qel::catalogue
