// LangsRepo: the queries of qel_language and the translation tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/task.hpp"
#include "db/pool.hpp"
#include "model/language.hpp"
#include "model/translation.hpp"

namespace qel::i18n {

// The *Async forms are for the request path; the others wait in the calling thread (start-up,
// background threads, the mail lane).
class LangsRepo {
 public:
  explicit LangsRepo(db::Pool& db) : db_(db) {}
  Task<Result<std::vector<model::Language>>> GetActiveAsync();
  Task<Result<std::vector<model::Translation>>> GetAllTranslationsAsync();
  Result<model::Language> GetDefault();
  Result<model::Language> GetByISOCode(std::string_view isoCode);
  Result<model::Language> GetById(std::uint64_t id);
  // The same three lookups reading only the id: the request-language middleware needs no more,
  // and runs one of them on every request.
  Task<Result<std::uint64_t>> GetDefaultIDAsync();
  Task<Result<std::uint64_t>> GetIDByISOCodeAsync(std::string isoCode);
  Task<Result<std::uint64_t>> GetIDByIdAsync(std::uint64_t id);
  // GetById awaited on the request's executor (the database wait holds no thread).
  Task<Result<model::Language>> GetByIdAsync(std::uint64_t id);

  // The statement of GetDefaultID, which nearly every request runs. With db/schema.sql's
  // idx_language_default the server reads the minimum off the index while it plans the
  // statement, which costs it no more than a primary-key lookup (ORDER BY id LIMIT 1 costs
  // half as much again). NULL when there is no default.
  static constexpr std::string_view kDefaultIDSql =
      "SELECT MIN(id) FROM qel_language WHERE is_default = 1 AND deleted_at IS NULL";

 private:
  db::Pool& db_;
};

}  // namespace qel::i18n
