// The account administration endpoints under /api/v1/restricted/admin, for administrators
// only: the account list, one account, its changes, and changing or deleting it.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <memory>
#include <string>

#include "api/admin_totp.hpp"
#include "api/bind.hpp"
#include "api/query_params.hpp"
#include "api/request_locals.hpp"
#include "api/response.hpp"
#include "api/role_guard.hpp"
#include "api/routes.hpp"
#include "auth/account_admin.hpp"
#include "core/client_errors.hpp"
#include "model/account_view.hpp"

namespace qel::api {
namespace {

// Upper bound for the offset of both paged lists below, the accounts and an account's changes;
// QueryCount is handed it as the largest value allowed.
constexpr std::uint64_t kMaxOffset = 1'000'000'000;
// Counted in bytes, not characters: a search text of 255 bytes passes and one of 256 is refused,
// and a letter that takes two bytes in UTF-8 counts twice.
constexpr std::size_t kMaxFilterText = 255;

// The envelope that the account list and the change list have in common; toJson supplies the form
// of one item. "total" is the page's own count and not the number of items sent, so a client can
// tell whether more pages follow the limit and offset echoed here.
template <class T, class ToJsonFn>
boost::json::object pageJson(const auth::Page<T>& page, std::uint64_t limit, std::uint64_t offset,
                             ToJsonFn toJson) {
  boost::json::array items;
  for (const T& item : page.Items) items.push_back(toJson(item));
  return {{"items", std::move(items)}, {"total", page.Total}, {"limit", limit}, {"offset", offset}};
}

// Keeps an absent parameter apart from a bad one: without "provider" the result is a success
// holding an empty optional, which means no filter, while a name other than the two known ones is
// an error.
Result<std::optional<std::string>> providerFilter(const http::Context& c) {
  std::optional<std::string> raw = c.query("provider");
  if (!raw) return raw;
  if (*raw != model::kProviderLocal && *raw != model::kProviderGoogle) {
    return Fail(ErrBadAttribute);
  }
  return raw;
}

// A missing "sort" counts as "newest". The names are compared exactly, so "Newest" is refused and
// does not fall back to the default.
Result<auth::AccountOrder> orderParam(const http::Context& c) {
  std::string raw = c.query("sort").value_or("newest");
  if (raw == "newest") return auth::AccountOrder::kNewest;
  if (raw == "oldest") return auth::AccountOrder::kOldest;
  if (raw == "email") return auth::AccountOrder::kEmail;
  return Fail(ErrBadAttribute);
}

// Builds the filter for ListAccounts from the query string and stops at the first bad parameter,
// so the order of the checks decides which error a request with several mistakes gets.
Result<auth::AccountFilter> bindFilter(const http::Context& c) {
  auth::AccountFilter f;
  QEL_TRY(f.Limit, QueryCount(c, "limit", auth::kDefaultPageSize, 1, auth::kMaxPageSize));
  QEL_TRY(f.Offset, QueryCount(c, "offset", 0, 0, kMaxOffset));
  f.Text = c.query("q").value_or("");
  if (f.Text.size() > kMaxFilterText) return Fail(ErrBadAttribute);
  // f.Role stays empty when no role is asked for. An unknown name must therefore be refused here:
  // passed on as an empty role, it would look like no filter and list accounts of every role.
  if (std::optional<std::string> role = c.query("role")) {
    f.Role = model::RoleFromName(*role);
    if (!f.Role) return Fail(ErrUnknownRole);
  }
  QEL_TRY(f.Active, QueryFlag(c, "active"));
  QEL_TRY(f.Verified, QueryFlag(c, "verified"));
  QEL_TRY(f.Provider, providerFilter(c));
  QEL_TRY(f.Order, orderParam(c));
  return f;
}

// {"role"?: "user"|"editor"|"admin", "is_active"?: bool, "confirm_self"?: bool}; any other
// member, a wrong type or an unknown role is refused.
Result<auth::AccountPatch> bindPatch(const http::Context& c) {
  auto body = c.bindBody();
  if (!body) return Fail(ErrInvalidBody);
  auth::AccountPatch patch;
  for (const auto& member : *body) {
    std::string_view key = member.key();
    const boost::json::value& v = member.value();
    if (key == "role") {
      if (!v.is_string()) return Fail(ErrInvalidFieldType);
      patch.Role = model::RoleFromName(v.get_string());
      if (!patch.Role) return Fail(ErrUnknownRole);
    } else if (key == "is_active") {
      if (!v.is_bool()) return Fail(ErrInvalidFieldType);
      patch.IsActive = v.get_bool();
    } else if (key == "confirm_self") {
      if (!v.is_bool()) return Fail(ErrInvalidFieldType);
      patch.ConfirmSelf = v.get_bool();
    } else {
      return Fail(ErrBadField);
    }
  }
  // "confirm_self" is no change by itself: {"confirm_self": true} gets through the loop but ends
  // here, and so does an empty object.
  if (!patch.Role && !patch.IsActive) return Fail(ErrNothingToChange);
  return patch;
}

// Each method checks its parameters first, then asks the store, and returns failures for Bind to
// answer. One const instance serves all the requests of these routes, so nothing that belongs to a
// single request may be kept in its fields.
class AdminHandler {
 public:
  explicit AdminHandler(db::Pool& db)
      : db_(db), admin_(std::make_unique<auth::AccountAdmin>(db)) {}

  // The second factor is looked up separately: the page is turned into JSON first, then
  // MarkSecondFactors adds its flag to the finished items in place, before the body is sent. If
  // that lookup fails, the whole list fails and no account goes out without its flag.
  Task<Result<void>> ListAccounts(http::Context& c) const {
    QEL_CO_TRY(auto filter, bindFilter(c));
    QEL_CO_TRY(auto page, co_await admin_->List(filter));
    boost::json::object body = pageJson(page, filter.Limit, filter.Offset, model::AccountViewJson);
    QEL_CO_TRY_VOID(co_await MarkSecondFactors(db_, body.at("items").as_array()));
    c.json(200, body);
    co_return Result<void>{};
  }

  Task<Result<void>> GetAccount(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t id, QueryID(c, "id"));
    auto account = co_await admin_->Get(id);
    co_return answer(c, account);
  }

  // Both the id and the patch are checked before the store is called, so a malformed request
  // changes nothing. The store is also told who is acting.
  Task<Result<void>> UpdateAccount(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t id, QueryID(c, "id"));
    QEL_CO_TRY(auto patch, bindPatch(c));
    auto account = co_await admin_->Update(actor(c), id, patch);
    co_return answer(c, account);
  }

  // The confirmation comes from the query string here, while UpdateAccount reads it from the body;
  // when it is missing it counts as not given.
  Task<Result<void>> DeleteAccount(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t id, QueryID(c, "id"));
    QEL_CO_TRY(std::optional<bool> confirm, QueryFlag(c, "confirm_self"));
    auto account = co_await admin_->Delete(actor(c), id, confirm.value_or(false));
    co_return answer(c, account);
  }

  Task<Result<void>> AccountChanges(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t id, QueryID(c, "id"));
    QEL_CO_TRY(std::uint64_t limit,
               QueryCount(c, "limit", auth::kDefaultPageSize, 1, auth::kMaxPageSize));
    QEL_CO_TRY(std::uint64_t offset, QueryCount(c, "offset", 0, 0, kMaxOffset));
    QEL_CO_TRY(auto page, co_await admin_->Changes(id, limit, offset));
    c.json(200, pageJson(page, limit, offset,
                         [](const model::AccountChange& ch) { return model::ToJson(ch); }));
    co_return Result<void>{};
  }

 private:
  // Behind RequireRole, so the signed-in account is always there.
  static auth::Actor actor(const http::Context& c) {
    const model::UserSession& user = *Locals(c).user;
    return auth::Actor{user.UserID, user.Email};
  }
  // The common ending of the three endpoints that deal with one account: a failure is handed on
  // for Bind to answer, an account is sent with status 200. MarkSecondFactors is run for the list
  // only, not here.
  static Result<void> answer(http::Context& c, const Result<model::Customer>& account) {
    if (!account) return Fail(account.error());
    c.json(200, model::AccountViewJson(*account));
    return {};
  }

  // Borrowed, not owned: the pool must outlive the handler, which lives as long as a route holds
  // it.
  db::Pool& db_;
  // The store is not const: the handler's methods are, as every endpoint's are.
  std::unique_ptr<auth::AccountAdmin> admin_;
};

}  // namespace

// The role guard is added before the routes, so that they run behind it, those of AdminTotpRoutes
// included. The handlers rely on this order: they read the signed-in account from the request
// locals without testing that it is there.
void AdminRoutes(http::Group& admin, const Services& s) {
  auto handler = std::make_shared<const AdminHandler>(s.db);
  admin.use(RequireRole(model::CanManageAccounts, ErrAdminRoleRequired));
  admin.get("/accounts", Bind(handler, &AdminHandler::ListAccounts));
  admin.get("/account", Bind(handler, &AdminHandler::GetAccount));
  admin.add("PATCH", "/account", Bind(handler, &AdminHandler::UpdateAccount));
  admin.add("DELETE", "/account", Bind(handler, &AdminHandler::DeleteAccount));
  admin.get("/account/changes", Bind(handler, &AdminHandler::AccountChanges));
  AdminTotpRoutes(admin, s);
}

}  // namespace qel::api
