/*
 * Compares a product's texts in one language with those in a source language and answers with the
 * flags the checks raise. GET checks the stored texts; POST first lays the request's texts over
 * the stored ones, in memory only. Both then meet in one private method, which loads the glossary
 * terms for the language pair, runs the checks and writes the answer.
 */
#include <boost/json/object.hpp>
#include <map>
#include <memory>
#include <string>

#include "api/bind.hpp"
#include "api/quality_routes.hpp"
#include "api/query_params.hpp"
#include "api/request_locals.hpp"
#include "catalogue/glossary.hpp"
#include "catalogue/product_texts.hpp"
#include "core/client_errors.hpp"
#include "product/writable_texts.hpp"
#include "quality/checks.hpp"

// g++ 12 takes Asio's recycling frame allocator for a mismatch with its class operator delete in
// some coroutines of this file; they are a pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace qel::api {
namespace {

namespace json = boost::json;

// langID is the language under check and sourceLangID the one it is measured against. Swapping
// them would reverse both the comparison and the glossary pair.
struct CheckIDs {
  std::uint64_t productID = 0;
  std::uint64_t shopID = 0;
  std::uint64_t langID = 0;
  std::uint64_t sourceLangID = 0;
};

// Stops at the first missing or malformed parameter, so callers never see a partly filled set.
Result<CheckIDs> readIDs(const http::Context& c) {
  CheckIDs ids;
  QEL_TRY(ids.productID, QueryID(c, "productID"));
  QEL_TRY(ids.shopID, QueryID(c, "productShopID"));
  QEL_TRY(ids.langID, QueryID(c, "productLangID"));
  QEL_TRY(ids.sourceLangID, QueryID(c, "sourceLangID"));
  return ids;
}

class QualityCheckHandler {
 public:
  QualityCheckHandler(db::Pool& db, std::shared_ptr<product::ProductDescriptionService> products)
      : db_(db), products_(std::move(products)) {}

  // The stored texts against the stored source: both rows must exist (the usual read error).
  Task<Result<void>> Stored(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(CheckIDs ids, readIDs(c));
    QEL_CO_TRY(auto source, co_await products_->GetProductDescription(
                                userID, ids.productID, ids.shopID, ids.sourceLangID));
    QEL_CO_TRY(auto target, co_await products_->GetProductDescription(userID, ids.productID,
                                                                      ids.shopID, ids.langID));
    co_return co_await respond(c, ids, source, target);
  }

  // The texts of the form (the save's body) over the stored ones, which may not exist yet.
  Task<Result<void>> Proposed(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(CheckIDs ids, readIDs(c));
    auto body = c.bindBody();
    if (!body) co_return Fail(ErrInvalidBody);
    // The source must exist even for proposed texts, as there is nothing to compare with
    // otherwise. It is read through the service for this account.
    QEL_CO_TRY(auto source, co_await products_->GetProductDescription(
                                userID, ids.productID, ids.shopID, ids.sourceLangID));
    // Read directly, not through the service, because a missing row is normal here: it arrives as
    // an empty optional, while a failed read still ends the request.
    QEL_CO_TRY(auto stored,
               co_await catalogue::ReadProductTexts(db_, ids.productID, ids.shopID, ids.langID));
    // Starting from the stored row keeps every text the form leaves out. If the row has a name and
    // a description and the body sends only the name, the checks see the new name with the stored
    // description.
    model::ProductDescription target = stored.value_or(model::ProductDescription{});
    for (const auto& member : *body) {
      // Points into `target`, so the assignment below changes the copy in place. The name is
      // checked before the type: an unknown member holding a number gives ErrBadField, not
      // ErrInvalidBody.
      std::string* slot = product::MutableTextOf(target, member.key());
      if (slot == nullptr) co_return Fail(ErrBadField);
      if (!member.value().is_string()) co_return Fail(ErrInvalidBody);
      *slot = std::string(member.value().get_string());
    }
    co_return co_await respond(c, ids, source, target);
  }

 private:
  // A coroutine that takes references: the ids and both texts live in the caller's frame, so
  // callers must co_await it there and not let the task outlive them.
  Task<Result<void>> respond(http::Context& c, const CheckIDs& ids,
                             const model::ProductDescription& source,
                             const model::ProductDescription& target) const {
    catalogue::Glossary glossary(db_);
    // The order is shop, source language, target language, the same as for a translation, so the
    // checks look up the terms under the same kind of key.
    catalogue::TermPair pair{ids.shopID, ids.sourceLangID, ids.langID};
    QEL_CO_TRY(auto terms, co_await glossary.Terms(pair));
    quality::Flags flags = quality::RunChecks(source, target, terms);
    c.json(200, json::object{{"flags", quality::ToJson(flags)}});
    co_return Result<void>{};
  }

  db::Pool& db_;
  std::shared_ptr<product::ProductDescriptionService> products_;
};

}  // namespace

void QualityCheckRoutes(http::Group& checks, const Services& s,
                        std::shared_ptr<product::ProductDescriptionService> products) {
  auto h = std::make_shared<const QualityCheckHandler>(s.db, std::move(products));
  checks.get("/checks", Bind(h, &QualityCheckHandler::Stored));
  checks.post("/checks", Bind(h, &QualityCheckHandler::Proposed));
}

}  // namespace qel::api
