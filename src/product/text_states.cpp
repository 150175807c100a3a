#include "product/text_states.hpp"

#include <string_view>
#include <vector>

#include "product/text_basis.hpp"

namespace qel::product {
namespace {

// Products per transaction of the build: each holds its locks on the texts only briefly, so a
// save beside it waits little and seldom meets it in a deadlock.
constexpr std::uint64_t kStateBatch = 100;

// The states of products [?, ?) of every shop for every pair kept, as stored now: a SELECT of
// (id_product, id_shop, source_lang, id_lang, state). Inside an INSERT ... SELECT every table is
// read with shared locks, so a save or a draft committing meanwhile is either seen here or
// writes its own states after.
std::string newStatesSql(std::string_view products) {
  return "SELECT s.id_product, s.id_shop, s.id_lang AS source_lang, pr.id_lang, " +
         TextStateSql() +
         " AS state FROM ps_product_lang s JOIN qel_catalogue_state_pair pr ON pr.source_lang = "
         "s.id_lang "
         "LEFT JOIN ps_product_lang t ON t.id_product = s.id_product AND t.id_shop = s.id_shop "
         "AND t.id_lang = pr.id_lang "
         "LEFT JOIN qel_product_text_digest sd ON sd.id_shop = s.id_shop AND sd.id_lang = "
         "s.id_lang AND sd.id_product = s.id_product "
         "LEFT JOIN qel_product_text_basis b ON b.id_product = s.id_product AND b.id_shop = "
         "s.id_shop AND b.id_lang = pr.id_lang AND b.source_lang = s.id_lang "
         "LEFT JOIN (SELECT DISTINCT id_product, id_shop, id_lang FROM qel_translation_drafts "
         "WHERE state = 'pending' AND id_product " +
         std::string(products) +
         ") dr ON dr.id_product = s.id_product AND dr.id_shop = s.id_shop AND dr.id_lang = "
         "pr.id_lang WHERE s.id_product " +
         std::string(products);
}

// First the counts: the range's states as kept are taken out and its states as stored now put
// in, and only the counts that differ are written: a rewrite that moves no state writes no
// count row (the rows of a shop's pair are shared by every change that moves one of its states).
std::string countChangesSql(std::string_view products) {
  return "INSERT INTO qel_catalogue_state_count (id_shop, source_lang, id_lang, state, n) "
         "SELECT id_shop, source_lang, id_lang, state, SUM(d) FROM (SELECT id_shop, "
         "source_lang, id_lang, state, -1 AS d FROM qel_catalogue_text_state WHERE id_product " +
         std::string(products) +
         " UNION ALL SELECT id_shop, source_lang, id_lang, state, 1 FROM (" +
         newStatesSql(products) +
         ") now_states) x GROUP BY id_shop, source_lang, id_lang, state HAVING SUM(d) <> 0 "
         "ON DUPLICATE KEY UPDATE n = n + VALUES(n)";
}

// Then the states themselves, and the rows of source texts gone.
std::string upsertSql(std::string_view products) {
  return "INSERT INTO qel_catalogue_text_state (id_product, id_shop, source_lang, id_lang, "
         "state) " +
         newStatesSql(products) + " ON DUPLICATE KEY UPDATE state = VALUES(state)";
}

std::string forgetGoneSql(std::string_view products) {
  return "DELETE cs FROM qel_catalogue_text_state cs LEFT JOIN ps_product_lang s ON "
         "s.id_product = cs.id_product AND s.id_shop = cs.id_shop AND s.id_lang = cs.source_lang "
         "WHERE s.id_product IS NULL AND cs.id_product " +
         std::string(products);
}

struct Statement {
  std::string sql;
  int conditions = 1;  // how many times the products' condition is bound, one after the other
};

// A range of products, or one product by equality: an equality search locks no neighbour's
// rows (only the gap before the next), so two workers storing drafts of neighbouring products
// do not deadlock on each other's rows.
constexpr std::string_view kRange = "BETWEEN ? AND ?";
constexpr std::string_view kOne = "= ?";

// The states of the products are locked for writing first: two rewrites of one product then
// wait for each other at once, rather than both reading the states and then both wanting to
// write them (a deadlock every time).
std::string lockStatesSql(std::string_view products) {
  return "UPDATE qel_catalogue_text_state SET state = state WHERE id_product " +
         std::string(products);
}

std::vector<Statement> statementsFor(std::string_view products) {
  return {{lockStatesSql(products), 1},
          {countChangesSql(products), 3},
          {upsertSql(products), 2},
          {forgetGoneSql(products), 1}};
}

const std::vector<Statement>& refreshStatements(bool one) {
  static const std::vector<Statement> range = statementsFor(kRange);
  static const std::vector<Statement> single = statementsFor(kOne);
  return one ? single : range;
}

std::vector<db::Param> paramsOf(const Statement& st, std::uint64_t from, std::uint64_t to) {
  const bool one = to == from + 1;
  std::vector<db::Param> out;
  for (int i = 0; i < st.conditions; ++i) {
    out.emplace_back(from);
    if (!one) out.emplace_back(to - 1);  // BETWEEN includes its upper bound
  }
  return out;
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
  for (const Statement& st : refreshStatements(toProduct == fromProduct + 1)) {
    auto done = co_await tx.exec(st.sql, paramsOf(st, fromProduct, toProduct));
    if (!done) co_return Fail(wrap("failed to record the texts' states", done.error()));
  }
  co_return Result<void>{};
}

Result<void> RefreshTextStates(db::Pool::Tx& tx, std::uint64_t fromProduct,
                               std::uint64_t toProduct) {
  for (const Statement& st : refreshStatements(toProduct == fromProduct + 1)) {
    auto done = tx.exec(st.sql, paramsOf(st, fromProduct, toProduct));
    if (!done) return Fail(wrap("failed to record the texts' states", done.error()));
  }
  return {};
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
        [&](db::Pool::Tx& tx) -> Result<void> { return RefreshTextStates(tx, from, to); });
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
