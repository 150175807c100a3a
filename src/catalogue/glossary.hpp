// The glossary of each shop and language pair: terms a translation must translate one way or
// keep as written. Administrators change it (one by one or by a CSV import); every change is
// kept in the term's history, also after the term is deleted.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/csv.hpp"
#include "core/result.hpp"
#include "core/task.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "product/glossary_term.hpp"

namespace qel::catalogue {

struct TermPair {
  std::uint64_t shopID = 0;
  std::uint64_t sourceLangID = 0;
  std::uint64_t targetLangID = 0;
};

struct StoredTerm {
  product::GlossaryTerm term;
  TermPair pair;
  Time updatedAt;
  std::uint64_t updatedBy = 0;
};

// The members a change names; the others stay.
struct TermPatch {
  std::optional<std::string> source;
  std::optional<std::string> target;
  std::optional<std::string> kind;
  std::optional<bool> caseSensitive;
  std::optional<std::string> note;
};

struct TermHistoryEntry {
  std::string action;  // created, updated, deleted, imported
  std::uint64_t changedBy = 0;
  Time changedAt;
  std::optional<std::string> before;  // the term's JSON
  std::optional<std::string> after;
};

struct ImportRow {
  size_t line = 0;
  product::GlossaryTerm term;
};

struct ImportReport {
  bool dryRun = true;
  std::vector<product::GlossaryTerm> added;
  std::vector<std::pair<StoredTerm, product::GlossaryTerm>> updated;
  std::uint64_t unchanged = 0;
  std::vector<CsvError> errors;
};

class Glossary {
 public:
  explicit Glossary(db::Pool& db) : db_(db) {}

  // By source; `q` (when not empty) in source, target or note, case-insensitive.
  Task<Result<std::vector<StoredTerm>>> List(const TermPair& pair, std::string q);
  // Every term of the pair, for a translation and its checks.
  Task<Result<std::vector<product::GlossaryTerm>>> Terms(const TermPair& pair);
  // ErrGlossaryTermInvalid, ErrGlossaryTermExists (the same source under either's case rule),
  // ErrGlossaryFull.
  Task<Result<StoredTerm>> Create(std::uint64_t userID, const TermPair& pair,
                                  product::GlossaryTerm fields);
  // `patch` must live until the call ends. ErrGlossaryTermNotFound and Create's errors.
  Task<Result<StoredTerm>> Update(std::uint64_t userID, std::uint64_t id, const TermPatch& patch);
  Task<Result<void>> Delete(std::uint64_t userID, std::uint64_t id);
  // Newest first; ErrGlossaryTermNotFound for an id that never was a term.
  Task<Result<std::vector<TermHistoryEntry>>> History(std::uint64_t id);
  // Matches `rows` to the pair's terms by source; writes the additions and changes (history
  // "imported") unless `dryRun` or any row (or `errors`, found while reading) is in error.
  // `rows` and `errors` must live until the call ends.
  Task<Result<ImportReport>> Import(std::uint64_t userID, const TermPair& pair,
                                    const std::vector<ImportRow>& rows,
                                    const std::vector<CsvError>& errors, bool dryRun);

 private:
  Task<Result<StoredTerm>> read(std::uint64_t id);

  db::Pool& db_;
};

boost::json::value ToJson(const StoredTerm& t);
// {"source", "target", "kind", "case_sensitive", "note"}
boost::json::value FieldsJson(const product::GlossaryTerm& t);
boost::json::value ToJson(const TermHistoryEntry& e);

}  // namespace qel::catalogue
