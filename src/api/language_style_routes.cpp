/*
 * Reads the translation styles for signed-in accounts and lets an authorised role replace the
 * style of one language. One handler object serves both routes and holds the style store they
 * share. A PUT passes the role guard, then the account, the langID query and the body are checked
 * in that order, and only a fully valid style reaches the store. The answer carries the row the
 * store returned, not the request's input.
 */
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <memory>

#include "api/bind.hpp"
#include "api/quality_routes.hpp"
#include "api/query_params.hpp"
#include "api/request_locals.hpp"
#include "api/role_guard.hpp"
#include "catalogue/language_styles.hpp"
#include "core/client_errors.hpp"
#include "model/role.hpp"

namespace qel::api {
namespace {

namespace json = boost::json;

class LanguageStyleHandler {
 public:
  explicit LanguageStyleHandler(db::Pool& db) : styles_(db) {}

  Task<Result<void>> List(http::Context& c) const {
    QEL_CO_TRY_VOID(SignedInUserID(c));
    QEL_CO_TRY(auto styles, co_await styles_.List());
    json::array out;
    for (const auto& s : styles) out.push_back(catalogue::ToJson(s));
    c.json(200, json::object{{"styles", std::move(out)}});
    co_return Result<void>{};
  }

  Task<Result<void>> Put(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    catalogue::LanguageStyle style;
    QEL_CO_TRY(style.langID, QueryID(c, "langID"));
    auto body = c.bindBody();
    if (!body) co_return Fail(ErrInvalidBody);
    // An unknown member refuses the whole body, so a misspelt {"notes": "x"} is an error instead
    // of a save that silently drops the text.
    for (const auto& member : *body) {
      if (member.key() != "formality" && member.key() != "note") {
        co_return Fail(ErrLanguageStyleInvalid);
      }
    }
    // Absent and null both leave the field at its default. An empty formality is refused, while an
    // empty note below is accepted.
    if (const json::value* f = body->if_contains("formality"); f != nullptr && !f->is_null()) {
      if (!f->is_string() || f->get_string().empty()) co_return Fail(ErrLanguageStyleInvalid);
      style.formality = std::string(f->get_string());
    }
    if (const json::value* n = body->if_contains("note"); n != nullptr && !n->is_null()) {
      if (!n->is_string()) co_return Fail(ErrLanguageStyleInvalid);
      style.note = std::string(n->get_string());
    }
    QEL_CO_TRY(auto saved, co_await styles_.Put(userID, style));
    c.json(200, catalogue::ToJson(saved));
    co_return Result<void>{};
  }

 private:
  // Mutable because the handler is shared as const and its methods are const.
  mutable catalogue::LanguageStyles styles_;
};

}  // namespace

void LanguageStyleRoutes(http::Group& styles, http::Group& style, const Services& s) {
  auto h = std::make_shared<const LanguageStyleHandler>(s.db);
  styles.get("", Bind(h, &LanguageStyleHandler::List));
  style.add("PUT", "", RequireRole(model::CanManageAccounts, ErrAdminRoleRequired));
  style.add("PUT", "", Bind(h, &LanguageStyleHandler::Put));
}

}  // namespace qel::api
