// "Signed-in devices": the sessions of the signed-in account, under
// /api/v1/restricted/auth/sessions, and their ending.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <memory>
#include <string>

#include "api/auth_cookies.hpp"
#include "api/bind.hpp"
#include "api/query_params.hpp"
#include "api/request_locals.hpp"
#include "api/response.hpp"
#include "api/routes.hpp"
#include "auth/auth_service.hpp"
#include "auth/user_agent.hpp"
#include "core/client_errors.hpp"
#include "core/time.hpp"

namespace qel::api {
namespace {

// A missing time becomes JSON null rather than a left-out key, so each session object has the same
// shape.
boost::json::value optionalTime(const std::optional<Time>& t) {
  if (!t) return nullptr;
  return boost::json::value(FormatRFC3339(*t, true));
}

// Browser and system are worked out from the stored user agent on each call. `currentID` is the
// request's own session; the row whose id equals it is marked current.
boost::json::object sessionJson(const model::RefreshToken& s, std::uint64_t currentID) {
  auth::DeviceDescription device = auth::DescribeUserAgent(s.UserAgent);
  return {{"id", s.ID},
          {"created_at", FormatRFC3339(s.CreatedAt, true)},
          {"last_used_at", optionalTime(s.LastUsedAt)},
          {"browser", device.browser},
          {"system", device.system},
          {"client_address", s.ClientAddress},
          {"current", s.ID == currentID}};
}

// Both endpoints take the account from SignedInUserID, not from a parameter, and hand it to the
// service with each call.
class DeviceHandler {
 public:
  DeviceHandler(const config::Config& cfg, std::shared_ptr<auth::AuthService> service)
      : cfg_(cfg), service_(std::move(service)) {}

  Task<Result<void>> ListSessions(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(auto sessions, co_await service_->ListSessions(userID));
    boost::json::array items;
    for (const model::RefreshToken& s : sessions) items.push_back(sessionJson(s, currentID(c)));
    c.json(200, boost::json::object{{"items", std::move(items)}});
    co_return Result<void>{};
  }

  // ?id=N ends that session; ?others=true every one but the request's.
  Task<Result<void>> EndSessions(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(std::optional<bool> others, QueryFlag(c, "others"));
    const bool hasID = c.query("id").has_value();
    // Exactly one of the two parameters must be there, and `others` must be true.
    // ?id=7&others=true, no parameter at all and ?others=false are each refused with
    // ErrBadAttribute.
    if (hasID == others.has_value() || (others && !*others)) co_return Fail(ErrBadAttribute);
    if (others) {
      // The request's own session id goes along as the one to spare, so the user stays signed in
      // here.
      QEL_CO_TRY_VOID(co_await service_->EndOtherSessions(userID, currentID(c)));
      co_return RespondMessage(c, 200, "auth.auth_other_sessions_ended");
    }
    // Read on this path alone, because a request with others=true carries no id.
    QEL_CO_TRY(std::uint64_t id, QueryID(c, "id"));
    QEL_CO_TRY_VOID(co_await service_->EndSession(userID, id));
    // Ending the session in hand is a sign-out: its cookies go with it.
    if (id == currentID(c)) clearAuthCookies(c, cfg_);
    co_return RespondMessage(c, 200, "auth.auth_session_ended");
  }

 private:
  // Gives 0 when the request's locals hold no session id.
  static std::uint64_t currentID(const http::Context& c) {
    return Locals(c).sessionID.value_or(0);
  }

  // Held by reference, so the configuration must outlive the routes that share this handler.
  const config::Config& cfg_;
  std::shared_ptr<auth::AuthService> service_;
};

}  // namespace

void SignedInDeviceRoutes(http::Group& restrictedAuth, const Services& s) {
  auto service = auth::NewAuthService(
      s.cfg, s.db, s.langs, auth::AuthLanes{s.lanes.bcrypt, s.lanes.mail, s.lanes.outgoing});
  // One const handler serves both routes; it keeps no state of a single request.
  auto handler = std::make_shared<const DeviceHandler>(s.cfg, std::move(service));
  restrictedAuth.get("/sessions", Bind(handler, &DeviceHandler::ListSessions));
  restrictedAuth.add("DELETE", "/sessions", Bind(handler, &DeviceHandler::EndSessions));
}

}  // namespace qel::api
