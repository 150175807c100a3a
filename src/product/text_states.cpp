#include "product/text_states.hpp"

#include <string_view>
#include <vector>

#include "product/text_basis.hpp"

namespace qel::product {
namespace {

// Products per statement of the build: each holds its shared locks on the texts only briefly.
constexpr std::uint64_t kStateBatch = 500;

// The states of products [?, ?) of every shop for every pair kept (all of them, or with
// `onlyUnbuilt` the pairs not built yet). An INSERT ... SELECT reads with shared locks, so a
// save or a draft committing meanwhile is either seen here or writes its own states after.
std::string upsertSql(bool onlyUnbuilt) {
  return std::string(
             "INSERT INTO qel_catalogue_text_state (id_product, id_shop, source_lang, id_lang, "
             "state) SELECT s.id_product, s.id_shop, s.id_lang, pr.id_lang, ") +
         TextStateSql() +
         " FROM ps_product_lang s JOIN qel_catalogue_state_pair pr ON pr.source_lang = "
         "s.id_lang " +
         (onlyUnbuilt ? "AND pr.built_at IS NULL " : "") +
         "LEFT JOIN ps_product_lang t ON t.id_product = s.id_product AND t.id_shop = s.id_shop "
         "AND t.id_lang = pr.id_lang "
         "LEFT JOIN qel_product_text_digest sd ON sd.id_shop = s.id_shop AND sd.id_lang = "
         "s.id_lang AND sd.id_product = s.id_product "
         "LEFT JOIN qel_product_text_basis b ON b.id_product = s.id_product AND b.id_shop = "
         "s.id_shop AND b.id_lang = pr.id_lang AND b.source_lang = s.id_lang "
         "LEFT JOIN (SELECT DISTINCT id_product, id_shop, id_lang FROM qel_translation_drafts "
         "WHERE state = 'pending' AND id_product >= ? AND id_product < ?) dr ON dr.id_product = "
         "s.id_product AND dr.id_shop = s.id_shop AND dr.id_lang = pr.id_lang "
         "WHERE s.id_product >= ? AND s.id_product < ? "
         "ON DUPLICATE KEY UPDATE state = VALUES(state)";
}

// The counts per pair and state follow the rows: the range's rows are taken out of them
// before the rewrite and put back after, in the same transaction.
std::string countSql(std::string_view sign) {
  return "INSERT INTO qel_catalogue_state_count (id_shop, source_lang, id_lang, state, n) "
         "SELECT id_shop, source_lang, id_lang, state, " +
         std::string(sign) +
         "COUNT(*) FROM qel_catalogue_text_state WHERE id_product >= ? AND id_product < ? "
         "GROUP BY id_shop, source_lang, id_lang, state ON DUPLICATE KEY UPDATE n = n + "
         "VALUES(n)";
}

constexpr const char* kForgetGone =
    "DELETE cs FROM qel_catalogue_text_state cs LEFT JOIN ps_product_lang s ON s.id_product = "
    "cs.id_product AND s.id_shop = cs.id_shop AND s.id_lang = cs.source_lang WHERE "
    "cs.id_product >= ? AND cs.id_product < ? AND s.id_product IS NULL";

struct Statement {
  std::string sql;
  bool twoRanges = false;  // the range twice (the drafts' and the rows')
};

// The rewrite of a range's states, statement by statement.
const std::vector<Statement>& refreshStatements(bool onlyUnbuilt) {
  static const std::vector<Statement> all = {{countSql("-")},
                                             {upsertSql(false), true},
                                             {kForgetGone},
                                             {countSql("")}};
  static const std::vector<Statement> unbuilt = {{countSql("-")},
                                                 {upsertSql(true), true},
                                                 {kForgetGone},
                                                 {countSql("")}};
  return onlyUnbuilt ? unbuilt : all;
}

std::vector<db::Param> paramsOf(const Statement& st, std::uint64_t from, std::uint64_t to) {
  return st.twoRanges ? db::Params(from, to, from, to) : db::Params(from, to);
}

Result<void> refreshRange(db::Pool::Tx& tx, std::uint64_t from, std::uint64_t to,
                          bool onlyUnbuilt) {
  for (const Statement& st : refreshStatements(onlyUnbuilt)) {
    auto done = tx.exec(st.sql, paramsOf(st, from, to));
    if (!done) return Fail(wrap("failed to record the texts' states", done.error()));
  }
  return {};
}

}  // namespace

std::string TextStateSql() {
  // A waiting draft comes first: it is what a person has to act on, even for a missing row.
  // A target without a basis was never compared (it gets one in the background) and counts
  // as current until then. The source's digest is the stored one (kept by the saves and the
  // background round); hashing every text here would cost a second per 100,000 products.
  // Only a source never seen yet is hashed on the spot.
  return "CASE WHEN dr.id_product IS NOT NULL THEN 'draft' WHEN t.id_product IS NULL THEN "
         "'missing' WHEN b.source_digest IS NOT NULL AND b.source_digest <> COALESCE(sd.digest, " +
         TextsDigestSql("s") + ") THEN 'stale' ELSE 'current' END";
}

Task<Result<void>> RefreshTextStates(db::Pool::AsyncTx& tx, std::uint64_t fromProduct,
                                     std::uint64_t toProduct) {
  for (const Statement& st : refreshStatements(false)) {
    auto done = co_await tx.exec(st.sql, paramsOf(st, fromProduct, toProduct));
    if (!done) co_return Fail(wrap("failed to record the texts' states", done.error()));
  }
  co_return Result<void>{};
}

Result<void> RefreshTextStates(db::Pool::Tx& tx, std::uint64_t fromProduct,
                               std::uint64_t toProduct) {
  return refreshRange(tx, fromProduct, toProduct, false);
}

Task<Result<void>> RefreshProductTextStates(db::Pool::AsyncTx& tx, std::uint64_t productID) {
  co_return co_await RefreshTextStates(tx, productID, productID + 1);
}

Task<Result<void>> WantTextStatePair(db::Pool& db, std::uint64_t sourceLangID,
                                     std::uint64_t targetLangID) {
  if (sourceLangID == targetLangID) co_return Result<void>{};
  auto asked = co_await db.execAsync(
      "INSERT IGNORE INTO qel_catalogue_state_pair (source_lang, id_lang, built_at) "
      "VALUES (?, ?, NULL)",
      db::Params(sourceLangID, targetLangID));
  if (!asked) co_return Fail(wrap("failed to ask for the texts' states", asked.error()));
  co_return Result<void>{};
}

Result<std::uint64_t> ForgetVanishedTexts(db::Pool& db, const std::function<bool()>& stopping) {
  // A plain read finds them; each is then removed, and its product's states rewritten, in a
  // transaction of its own that checks again that the row is gone.
  auto gone = db.query(
      "SELECT d.id_shop, d.id_lang, d.id_product FROM qel_product_text_digest d LEFT JOIN "
      "ps_product_lang p ON p.id_product = d.id_product AND p.id_shop = d.id_shop AND "
      "p.id_lang = d.id_lang WHERE p.id_product IS NULL LIMIT 10000");
  if (!gone) return Fail(wrap("failed to read the texts' digests", gone.error()));
  std::uint64_t forgotten = 0;
  for (const db::Row& g : *gone) {
    if (stopping()) break;
    std::uint64_t removed = 0;
    auto done = db.transaction([&](db::Pool::Tx& tx) -> Result<void> {
      auto deleted = tx.exec(
          "DELETE FROM qel_product_text_digest WHERE id_shop = ? AND id_lang = ? AND "
          "id_product = ? AND NOT EXISTS (SELECT 1 FROM ps_product_lang p WHERE p.id_product = "
          "? AND p.id_shop = ? AND p.id_lang = ?)",
          db::Params(g.u64(0), g.u64(1), g.u64(2), g.u64(2), g.u64(0), g.u64(1)));
      if (!deleted) return Fail(wrap("failed to forget a text", deleted.error()));
      removed = deleted->affectedRows;
      if (removed == 0) return {};
      return RefreshTextStates(tx, g.u64(2), g.u64(2) + 1);
    });
    if (!done) return Fail(done.error());
    forgotten += removed;
  }
  return forgotten;
}

Result<std::uint64_t> BuildTextStatePairs(db::Pool& db, const std::function<bool()>& stopping) {
  // From the shop's default language into every other, asked for before anyone looks: the
  // usual way of translating a catalogue, counted fast from the first look.
  auto usual = db.exec(
      "INSERT IGNORE INTO qel_catalogue_state_pair (source_lang, id_lang, built_at) SELECT d.id, "
      "l.id, NULL FROM qel_language d JOIN qel_language l ON l.id <> d.id WHERE d.is_default = 1 "
      "AND d.deleted_at IS NULL AND l.deleted_at IS NULL");
  if (!usual) return Fail(wrap("failed to ask for the texts' states", usual.error()));
  // The pairs are read before the build: one asked for meanwhile waits for the next round.
  auto pairs =
      db.query("SELECT source_lang, id_lang FROM qel_catalogue_state_pair WHERE built_at IS NULL");
  if (!pairs) return Fail(wrap("failed to read the texts' state pairs", pairs.error()));
  if (pairs->empty()) return 0;
  std::uint64_t from = 0;
  while (!stopping()) {
    // From the next product that exists: product ids may start high or leave gaps.
    auto next = db.queryOne(
        "SELECT MIN(id_product) FROM ps_product_lang WHERE id_product >= ?", db::Params(from));
    if (!next) return Fail(wrap("failed to read the products", next.error()));
    if (next->isNull(0)) break;
    from = next->u64(0);
    std::uint64_t to = from + kStateBatch;
    auto done = db.transaction(
        [&](db::Pool::Tx& tx) -> Result<void> { return refreshRange(tx, from, to, true); });
    if (!done) return Fail(done.error());
    from = to;
  }
  if (stopping()) return 0;
  for (const db::Row& p : *pairs) {
    auto built = db.exec(
        "UPDATE qel_catalogue_state_pair SET built_at = NOW(3) WHERE source_lang = ? AND "
        "id_lang = ? AND built_at IS NULL",
        db::Params(p.u64(0), p.u64(1)));
    if (!built) return Fail(wrap("failed to mark the texts' states built", built.error()));
  }
  return pairs->size();
}

}  // namespace qel::product
