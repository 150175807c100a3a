#include "api/auth_middleware.hpp"

#include "api/request_locals.hpp"
#include "api/response.hpp"
#include "core/client_errors.hpp"

#include <boost/json/object.hpp>

#include <optional>
#include <string>

namespace qel::api {
namespace {

// /me (under the public prefix) stays open, so the page can tell the account what to do.
constexpr std::string_view kRestrictedPrefix = "/api/v1/restricted/";
constexpr std::string_view kTotpEnrolmentPrefix = "/api/v1/restricted/auth/totp/";

// The rejections are fixed English texts, not translated. Answered: the chain ends here.
Result<bool> reject(http::Context& c, int status, std::string_view text) {
  boost::json::object body;
  body["error"] = text;
  c.json(status, body);
  return false;
}

// "Bearer <token>": split at every single space, exactly two parts, the first exactly "Bearer".
std::optional<std::string> bearerToken(std::string_view header) {
  std::size_t space = header.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  if (header.substr(0, space) != "Bearer") return std::nullopt;
  std::string_view token = header.substr(space + 1);
  if (token.find(' ') != std::string_view::npos) return std::nullopt;
  return std::string(token);
}

// Checks the token and loads the account into the request's locals; false when it answered.
Task<Result<bool>> authenticate(http::Context& c, auth::AuthService& service) {
  std::string token;
  // A header, when present, decides alone: the cookie is then not read.
  if (std::string_view header = c.header("Authorization"); !header.empty()) {
    auto fromHeader = bearerToken(header);
    if (!fromHeader) co_return reject(c, 401, "invalid authorization header format");
    token = std::move(*fromHeader);
  } else {
    auto cookie = c.cookie("access_token");
    if (!cookie || cookie->empty()) co_return reject(c, 401, "authorization token required");
    token = std::move(*cookie);
  }
  auto claims = service.ValidateToken(token);
  if (!claims) co_return reject(c, 401, "invalid or expired token");
  auto found = co_await service.GetSessionAccount(claims->UserID, claims->SessionID);
  if (!found) co_return reject(c, 401, "user not found");
  const model::Customer& customer = found->customer;
  if (!customer.IsActive) co_return reject(c, 403, "user account is inactive");
  // A session ended by its owner, a password reset or an administrator takes its access
  // tokens with it at once; a token without a session (an older build's) is refused too.
  if (!found->sessionLive) co_return reject(c, 401, "invalid or expired token");
  // The session comes from the account as it is now, not from the token's snapshot.
  Locals(c).user = customer.ToSession();
  Locals(c).userID = customer.ID;
  Locals(c).sessionID = claims->SessionID;
  // An account the policy requires a second factor of may, until it has one, only enrol.
  if (c.path().starts_with(kRestrictedPrefix) && !c.path().starts_with(kTotpEnrolmentPrefix)) {
    auto mustEnrol = co_await service.MustEnrolTotp(customer.ID, customer.Role);
    if (!mustEnrol) co_return Fail(mustEnrol.error());
    if (*mustEnrol) {
      QEL_CO_TRY_VOID(RespondError(c, 403, ErrTotpEnrolmentRequired));
      co_return false;
    }
  }
  co_return true;
}

}  // namespace

http::Handler AuthMiddleware(std::shared_ptr<auth::AuthService> service) {
  return [service = std::move(service)](http::Context& c) -> Task<Result<void>> {
    Result<bool> passed = co_await authenticate(c, *service);
    if (!passed) co_return Fail(passed.error());
    if (!*passed) co_return Result<void>{};
    co_return co_await c.next();
  };
}

}  // namespace qel::api
