/*
 * Serves the glossary of terms kept for a shop and a pair of languages: listing, editing, history,
 * and CSV export and import. Handlers check the signed-in user and the request's shape, then leave
 * the work to catalogue::Glossary and turn its results into JSON or CSV. Listing, adding,
 * exporting and importing are addressed by shop and language pair; changing, deleting and history
 * by the term's id. Routes that change terms are registered twice, first with the administrator's
 * guard and then with the handler, and that order is what protects them.
 */
#include "api/glossary_routes.hpp"

#include <fmt/format.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <memory>

#include "api/bind.hpp"
#include "api/query_params.hpp"
#include "api/request_locals.hpp"
#include "api/response.hpp"
#include "api/role_guard.hpp"
#include "catalogue/glossary.hpp"
#include "catalogue/glossary_csv.hpp"
#include "catalogue/glossary_rules.hpp"
#include "core/client_errors.hpp"
#include "core/text.hpp"
#include "http/media_type.hpp"
#include "model/role.hpp"

namespace qel::api {
namespace {

namespace json = boost::json;

// Counted in bytes, not characters: a search of 101 "é" takes 202 bytes in UTF-8 and is refused.
constexpr size_t kMaxQueryBytes = 200;

// All three ids are required; the first that cannot be read ends the request with its error.
Result<catalogue::TermPair> readPair(const http::Context& c) {
  catalogue::TermPair pair;
  QEL_TRY(pair.shopID, QueryID(c, "productShopID"));
  QEL_TRY(pair.sourceLangID, QueryID(c, "sourceLangID"));
  QEL_TRY(pair.targetLangID, QueryID(c, "targetLangID"));
  return pair;
}

// A string member, or nullopt when absent; any other type is an error.
Result<std::optional<std::string>> stringMember(const json::object& body, std::string_view key) {
  const json::value* v = body.if_contains(key);
  if (v == nullptr) return std::optional<std::string>();
  if (!v->is_string()) return Fail(ErrGlossaryTermInvalid);
  return std::optional<std::string>(std::string(v->get_string()));
}

// Shared by Create and Update. Absent fields stay unset, so the caller can tell "not given" from
// an empty string.
Result<catalogue::TermPatch> bindPatch(const http::Context& c) {
  auto body = c.bindBody();
  if (!body) return Fail(ErrInvalidBody);
  for (const auto& member : *body) {
    std::string_view key = member.key();
    // An unknown key is an error, so a misspelled "targt" is reported instead of being silently
    // ignored.
    if (key != "source" && key != "target" && key != "kind" && key != "case_sensitive" &&
        key != "note") {
      return Fail(ErrGlossaryTermInvalid);
    }
  }
  catalogue::TermPatch patch;
  // JSON null counts as a wrong type here, not as an absent field; an empty string is passed on.
  QEL_TRY(patch.source, stringMember(*body, "source"));
  QEL_TRY(patch.target, stringMember(*body, "target"));
  QEL_TRY(patch.kind, stringMember(*body, "kind"));
  QEL_TRY(patch.note, stringMember(*body, "note"));
  if (const json::value* cs = body->if_contains("case_sensitive")) {
    // Must be a JSON boolean: the string "true" or the number 1 is refused.
    if (!cs->is_bool()) return Fail(ErrGlossaryTermInvalid);
    patch.caseSensitive = cs->get_bool();
  }
  return patch;
}

// Keeps the order in which the glossary returned the terms.
json::array termsJson(const std::vector<catalogue::StoredTerm>& terms) {
  json::array out;
  for (const catalogue::StoredTerm& t : terms) out.push_back(catalogue::ToJson(t));
  return out;
}

class GlossaryHandler {
 public:
  explicit GlossaryHandler(db::Pool& db) : glossary_(db) {}

  Task<Result<void>> List(http::Context& c) const {
    QEL_CO_TRY_VOID(SignedInUserID(c));
    QEL_CO_TRY(catalogue::TermPair pair, readPair(c));
    // A missing q and an empty one are the same search, the one Export uses as well.
    std::string q = c.query("q").value_or("");
    if (q.size() > kMaxQueryBytes) co_return Fail(ErrBadAttribute);
    QEL_CO_TRY(auto terms, co_await glossary_.List(pair, std::move(q)));
    c.json(200, json::object{{"terms", termsJson(terms)}});
    co_return Result<void>{};
  }

  Task<Result<void>> Create(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(catalogue::TermPair pair, readPair(c));
    QEL_CO_TRY(catalogue::TermPatch fields, bindPatch(c));
    // The source is the one field a new term cannot do without; bindPatch leaves it optional
    // because Update shares it.
    if (!fields.source) co_return Fail(ErrGlossaryTermInvalid);
    // The body {"source": "bolt"} becomes a term of kind kTermTranslate with an empty target and
    // note, matched case-sensitively.
    product::GlossaryTerm term{.source = *fields.source,
                               .target = fields.target.value_or(""),
                               .kind = fields.kind.value_or(std::string(product::kTermTranslate)),
                               .caseSensitive = fields.caseSensitive.value_or(true),
                               .note = fields.note.value_or("")};
    QEL_CO_TRY(auto stored, co_await glossary_.Create(userID, pair, std::move(term)));
    c.json(201, catalogue::ToJson(stored));
    co_return Result<void>{};
  }

  // The id alone names the term, so no shop or language is read. The patch is passed on with its
  // unset fields, without the defaults that Create fills in.
  Task<Result<void>> Update(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(std::uint64_t id, QueryID(c, "id"));
    QEL_CO_TRY(catalogue::TermPatch patch, bindPatch(c));
    QEL_CO_TRY(auto stored, co_await glossary_.Update(userID, id, patch));
    c.json(200, catalogue::ToJson(stored));
    co_return Result<void>{};
  }

  Task<Result<void>> Delete(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(std::uint64_t id, QueryID(c, "id"));
    QEL_CO_TRY_VOID(co_await glossary_.Delete(userID, id));
    // 204 means success without content, so no body is sent.
    c.status(204);
    co_return Result<void>{};
  }

  // Registered without the administrator's guard, as it only reads.
  Task<Result<void>> History(http::Context& c) const {
    QEL_CO_TRY_VOID(SignedInUserID(c));
    QEL_CO_TRY(std::uint64_t id, QueryID(c, "id"));
    QEL_CO_TRY(auto entries, co_await glossary_.History(id));
    json::array out;
    for (const auto& e : entries) out.push_back(catalogue::ToJson(e));
    c.json(200, json::object{{"entries", std::move(out)}});
    co_return Result<void>{};
  }

  Task<Result<void>> Export(http::Context& c) const {
    QEL_CO_TRY_VOID(SignedInUserID(c));
    QEL_CO_TRY(catalogue::TermPair pair, readPair(c));
    QEL_CO_TRY(auto terms, co_await glossary_.List(pair, ""));
    // The name carries the three ids, so exports of different pairs do not collide: shop 1 with
    // languages 2 and 3 gives glossary-1-2-3.csv.
    c.setHeader("Content-Disposition",
                fmt::format("attachment; filename=\"glossary-{}-{}-{}.csv\"", pair.shopID,
                            pair.sourceLangID, pair.targetLangID));
    c.setHeader("Cache-Control", "private, no-cache");
    c.status(200);
    c.send(catalogue::GlossaryCsv(terms), "text/csv; charset=utf-8");
    co_return Result<void>{};
  }

  // Checks go from cheap to costly: parameters, media type, charset and size come before the CSV
  // is parsed.
  Task<Result<void>> Import(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(catalogue::TermPair pair, readPair(c));
    QEL_CO_TRY(std::optional<bool> dryRun, QueryFlag(c, "dryRun"));
    auto type = http::ParseMediaType(c.header("Content-Type"));
    if (!type || type->type != "text/csv") co_return Fail(ErrInvalidBody);
    // The charset may be left out; when given it must name UTF-8 in any letter case. "text/csv;
    // charset=UTF-8" passes, while iso-8859-1 gets ErrCsvNotUTF8.
    if (std::string_view charset = type->param("charset");
        !charset.empty() && ToLower(charset) != "utf-8" && ToLower(charset) != "utf8") {
      co_return Fail(ErrCsvNotUTF8);
    }
    // The limit is inclusive: a body of exactly kMaxImportBytes is still read.
    if (c.body().size() > catalogue::kMaxImportBytes) co_return Fail(ErrGlossaryImportTooLarge);
    catalogue::ImportFile file = catalogue::ReadGlossaryCsv(c.body());
    // Errors found while reading do not end the request here; they go to the glossary with the
    // rows. Without the dryRun parameter the import is a dry run, so a caller who wants to write
    // must send dryRun=false.
    QEL_CO_TRY(auto report, co_await glossary_.Import(userID, pair, file.rows, file.errors,
                                                      dryRun.value_or(true)));
    c.json(200, reportJson(c, report));
    co_return Result<void>{};
  }

 private:
  // Lists the terms added and updated in full, but gives `unchanged` just as the report holds it.
  static json::value reportJson(const http::Context& c, const catalogue::ImportReport& r) {
    json::array added;
    for (const auto& t : r.added) added.push_back(catalogue::FieldsJson(t));
    json::array updated;
    for (const auto& [before, after] : r.updated) {
      // The old side is a stored term and the new side bare fields, hence the two different JSON
      // functions.
      updated.push_back(json::object{{"before", catalogue::ToJson(before)},
                                     {"after", catalogue::FieldsJson(after)}});
    }
    json::array errors;
    for (const catalogue::CsvError& e : r.errors) {
      errors.push_back(
          json::object{{"line", e.line}, {"message", GetErrorCode(c, Error(*e.error))}});
    }
    return json::object{{"dry_run", r.dryRun},
                        {"added", std::move(added)},
                        {"updated", std::move(updated)},
                        {"unchanged", r.unchanged},
                        {"errors", std::move(errors)}};
  }

  // The handler is shared as const, and `mutable` lets its const methods call the glossary.
  // Requests share this one object and may interleave at each co_await.
  mutable catalogue::Glossary glossary_;
};

// The administrator's guard in front of one route: it passes the request on to the handler
// registered next for the same method and path.
template <class H>
void adminRoute(http::Group& g, std::string method, std::string path, H handler) {
  // Must be added before the handler, or the handler would run unguarded. Method and path are
  // copied here because the next call still needs them.
  g.add(method, path, RequireRole(model::CanManageAccounts, ErrAdminRoleRequired));
  g.add(std::move(method), std::move(path), std::move(handler));
}

}  // namespace

// A new route that changes terms belongs in adminRoute; one added directly to the group would be
// open to every editor.
void GlossaryRoutes(http::Group& glossary, const Services& s) {
  auto h = std::make_shared<const GlossaryHandler>(s.db);
  glossary.get("", Bind(h, &GlossaryHandler::List));
  adminRoute(glossary, "POST", "", Bind(h, &GlossaryHandler::Create));
  adminRoute(glossary, "PATCH", "/term", Bind(h, &GlossaryHandler::Update));
  adminRoute(glossary, "DELETE", "/term", Bind(h, &GlossaryHandler::Delete));
  glossary.get("/term/history", Bind(h, &GlossaryHandler::History));
  glossary.get("/export", Bind(h, &GlossaryHandler::Export));
  adminRoute(glossary, "POST", "/import", Bind(h, &GlossaryHandler::Import));
}

}  // namespace qel::api
