#include "product/text_basis.hpp"

#include <fmt/format.h>

#include <array>

#include "product/text_states.hpp"

namespace qel::product {
namespace {

// Products per baseline statement: each holds its locks only briefly.
constexpr std::uint64_t kBaselineBatch = 500;
// Products per statement of the digests' round: short transactions (a Galera write set each).
constexpr std::uint64_t kDigestBatch = 2000;

Task<Result<void>> recordDraftBasis(db::Pool::AsyncTx& tx, const ProductTextKey& key,
                                    const SaveOrigin& origin);

}  // namespace

std::string TextsDigestSql(std::string_view alias) {
  // A unit separator between the fields, so moving text from one field to the next changes it.
  constexpr std::array<std::string_view, 8> kFields = {
      "description", "description_short", "meta_description", "meta_title",
      "name",        "available_now",     "available_later",  "`usage`"};
  std::string sql = "MD5(CONCAT_WS(CHAR(31 USING utf8mb4)";
  for (std::string_view f : kFields) sql += fmt::format(", COALESCE({}.{}, '')", alias, f);
  sql += "))";
  return sql;
}

Task<Result<void>> RecordTextBasis(db::Pool::AsyncTx& tx, const ProductTextKey& key,
                                   const SaveOrigin& origin) {
  static const std::string record =
      "INSERT INTO qel_product_text_basis (id_product, id_shop, id_lang, source_lang, "
      "source_digest, saved_at) SELECT s.id_product, s.id_shop, ?, s.id_lang, " +
      TextsDigestSql("s") +
      ", NOW(3) FROM ps_product_lang s WHERE s.id_product = ? AND s.id_shop = ? AND "
      "s.id_lang <> ? ON DUPLICATE KEY UPDATE source_digest = VALUES(source_digest), "
      "saved_at = VALUES(saved_at)";
  auto recorded = co_await tx.exec(
      record, db::Params(key.langID, key.productID, key.shopID, key.langID));
  if (!recorded) co_return Fail(wrap("failed to record the texts' basis", recorded.error()));
  // The stored digests of the product's rows as just read, the saved one among them: the basis
  // and the digest it is later compared with are then made from the same texts.
  static const std::string digest =
      "INSERT INTO qel_product_text_digest (id_product, id_shop, id_lang, digest) SELECT "
      "s.id_product, s.id_shop, s.id_lang, " + TextsDigestSql("s") +
      " FROM ps_product_lang s WHERE s.id_product = ? AND s.id_shop = ? "
      "ON DUPLICATE KEY UPDATE digest = VALUES(digest)";
  auto seen = co_await tx.exec(digest, db::Params(key.productID, key.shopID));
  if (!seen) co_return Fail(wrap("failed to record the texts' digest", seen.error()));
  if (origin.sourceLangID != 0 && origin.sourceLangID != key.langID) {
    QEL_CO_TRY_VOID(co_await recordDraftBasis(tx, key, origin));
  }
  co_return co_await RefreshProductTextStates(tx, key.productID);
}

namespace {

// The draft's digest of its source language (the texts the translation was made from).
Task<Result<void>> recordDraftBasis(db::Pool::AsyncTx& tx, const ProductTextKey& key,
                                    const SaveOrigin& origin) {
  auto drafted = co_await tx.exec(
      "INSERT INTO qel_product_text_basis (id_product, id_shop, id_lang, source_lang, "
      "source_digest, saved_at) VALUES (?, ?, ?, ?, ?, NOW(3)) "
      "ON DUPLICATE KEY UPDATE source_digest = VALUES(source_digest), saved_at = NOW(3)",
      db::Params(key.productID, key.shopID, key.langID, origin.sourceLangID,
                 origin.sourceDigest));
  if (!drafted) co_return Fail(wrap("failed to record the draft's basis", drafted.error()));
  co_return Result<void>{};
}

}  // namespace

Result<std::uint64_t> RefreshTextDigests(db::Pool& db, const std::function<bool()>& stopping) {
  // Only rows whose digest is missing or differs are written: a round over an unchanged shop
  // reads its texts and writes nothing.
  static const std::string refresh =
      "INSERT INTO qel_product_text_digest (id_product, id_shop, id_lang, digest) SELECT "
      "p.id_product, p.id_shop, p.id_lang, " + TextsDigestSql("p") +
      " AS now_digest FROM ps_product_lang p LEFT JOIN qel_product_text_digest d ON "
      "d.id_shop = p.id_shop AND d.id_lang = p.id_lang AND d.id_product = p.id_product WHERE "
      "p.id_product >= ? AND p.id_product < ? AND (d.digest IS NULL OR d.digest <> " +
      TextsDigestSql("p") + ") ON DUPLICATE KEY UPDATE digest = VALUES(digest)";
  auto last = db.queryOne("SELECT COALESCE(MAX(id_product), 0) FROM ps_product_lang");
  if (!last) return Fail(wrap("failed to read the products", last.error()));
  std::uint64_t changed = 0;
  for (std::uint64_t from = 0; from <= last->u64(0) && !stopping(); from += kDigestBatch) {
    std::uint64_t written = 0;
    // A changed digest moves the states of its products: rewritten in the same transaction.
    auto done = db.transaction([&](db::Pool::Tx& tx) -> Result<void> {
      auto digests = tx.exec(refresh, {from, from + kDigestBatch});
      if (!digests) return Fail(wrap("failed to refresh the texts' digests", digests.error()));
      written = digests->affectedRows;
      if (written == 0) return {};
      return RefreshTextStates(tx, from, from + kDigestBatch);
    });
    if (!done) return Fail(done.error());
    changed += written;
  }
  return changed;
}

Result<std::uint64_t> RecordMissingBases(db::Pool& db, const std::function<bool()>& stopping) {
  static const std::string baseline =
      "INSERT IGNORE INTO qel_product_text_basis (id_product, id_shop, id_lang, source_lang, "
      "source_digest, saved_at) SELECT t.id_product, t.id_shop, t.id_lang, s.id_lang, " +
      TextsDigestSql("s") +
      ", NULL FROM ps_product_lang t JOIN ps_product_lang s ON s.id_product = t.id_product AND "
      "s.id_shop = t.id_shop AND s.id_lang <> t.id_lang LEFT JOIN qel_product_text_basis b ON "
      "b.id_product = t.id_product AND b.id_shop = t.id_shop AND b.id_lang = t.id_lang AND "
      "b.source_lang = s.id_lang WHERE t.id_product >= ? AND t.id_product < ? AND "
      "b.id_product IS NULL";
  auto last = db.queryOne("SELECT COALESCE(MAX(id_product), 0) FROM ps_product_lang");
  if (!last) return Fail(wrap("failed to read the products", last.error()));
  std::uint64_t added = 0;
  for (std::uint64_t from = 0; from <= last->u64(0) && !stopping(); from += kBaselineBatch) {
    std::uint64_t written = 0;
    auto done = db.transaction([&](db::Pool::Tx& tx) -> Result<void> {
      auto bases = tx.exec(baseline, {from, from + kBaselineBatch});
      if (!bases) return Fail(wrap("failed to record the texts' basis", bases.error()));
      written = bases->affectedRows;
      if (written == 0) return {};
      return RefreshTextStates(tx, from, from + kBaselineBatch);
    });
    if (!done) return Fail(done.error());
    added += written;
  }
  return added;
}

}  // namespace qel::product
