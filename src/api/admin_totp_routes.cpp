// POST /api/v1/restricted/admin/account/totp-reset?id=N: an administrator removes someone's
// second factor (a lost phone); the change is recorded and the account's sessions end.
#include <boost/json/object.hpp>

#include <algorithm>
#include <memory>
#include <string>

#include "api/admin_totp.hpp"
#include "api/bind.hpp"
#include "api/query_params.hpp"
#include "api/request_locals.hpp"
#include "api/response.hpp"
#include "api/routes.hpp"
#include "auth/auth_service.hpp"
#include "auth/totp_store.hpp"
#include "core/client_errors.hpp"

namespace qel::api {
namespace {

// Shares the database pool with the rest of the API and holds its own reference to the service, so
// the service lives as long as the route does.
class AdminTotpHandler {
 public:
  AdminTotpHandler(db::Pool& db, std::shared_ptr<auth::AuthService> service)
      : db_(db), service_(std::move(service)) {}

  // Goes from looking to changing: the account must exist and have a second factor before anything
  // is removed.
  Task<Result<void>> Reset(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t id, QueryID(c, "id"));
    auto account = co_await service_->GetUserByID(id);
    if (!account) {
      // The service's "user not found" is exchanged for the administration's own error; other
      // failures pass unchanged.
      if (account.error().is(ErrUserNotFound)) co_return Fail(ErrAccountNotFound);
      co_return Fail(account.error());
    }
    QEL_CO_TRY(bool has, co_await service_->HasTotp(id));
    // Refused before the reset, so that no change is recorded for an account that had no second
    // factor.
    if (!has) co_return Fail(ErrTotpNotEnabled);
    QEL_CO_TRY_VOID(co_await service_->ResetTotp(id));
    // Behind the administrators' role guard, so the signed-in account is there.
    const model::UserSession& user = *Locals(c).user;
    // Written only once the removal has succeeded. The first id is the account that was changed,
    // the second the administrator who did it.
    auto recorded = co_await auth::RecordTotpReset(db_, id, user.UserID, user.Email, SystemNow());
    if (!recorded) co_return Fail(wrap("database error", recorded.error()));
    co_return RespondMessage(c, 200, "auth.auth_totp_reset");
  }

 private:
  db::Pool& db_;
  std::shared_ptr<auth::AuthService> service_;
};

}  // namespace

// Works in two passes: the ids are collected first, so that one call covers the whole list instead
// of one for each account, and the flags are then set from its answer.
Task<Result<void>> MarkSecondFactors(db::Pool& db, boost::json::array& accounts) {
  std::vector<std::uint64_t> ids;
  for (const boost::json::value& a : accounts) {
    if (const boost::json::value* id = a.as_object().if_contains("id")) ids.push_back(id->to_number<std::uint64_t>());
  }
  auto with = co_await auth::AccountsWithTotp(db, ids);
  if (!with) co_return Fail(wrap("database error", with.error()));
  for (boost::json::value& a : accounts) {
    boost::json::object& o = a.as_object();
    std::uint64_t id = o.at("id").to_number<std::uint64_t>();
    // Set to false as well as true, so a client finds the member on each account. With ids 3 and 5
    // in the list and only 5 in the answer, 3 gets false and 5 gets true.
    o["totp_enabled"] = std::find(with->begin(), with->end(), id) != with->end();
  }
  co_return Result<void>{};
}

// Expects a group that already carries the administrators' role guard, as AdminRoutes passes it.
void AdminTotpRoutes(http::Group& admin, const Services& s) {
  auto service = auth::NewAuthService(
      s.cfg, s.db, s.langs, auth::AuthLanes{s.lanes.bcrypt, s.lanes.mail, s.lanes.outgoing});
  auto handler = std::make_shared<const AdminTotpHandler>(s.db, std::move(service));
  admin.post("/account/totp-reset", Bind(handler, &AdminTotpHandler::Reset));
}

}  // namespace qel::api
