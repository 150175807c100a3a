// The sessions of an account as its owner sees and ends them. A session is its refresh-token
// row: ending it removes the row, and every access token naming it is refused from the next
// request on, because the authentication middleware reads the row with the account.
#include <algorithm>
#include <string>
#include <utility>

#include "auth/auth_service.hpp"
#include "auth/refresh_tokens.hpp"
#include "core/client_errors.hpp"
#include "core/log.hpp"

namespace qel::auth {
namespace {

// Headers are ASCII; anything else becomes '?', so the column never holds a broken sequence.
std::string printableAscii(std::string_view text, std::size_t maxBytes) {
  std::string out;
  out.reserve(std::min(text.size(), maxBytes));
  for (char ch : text.substr(0, maxBytes)) {
    auto byte = static_cast<unsigned char>(ch);
    out.push_back(byte >= 0x20 && byte < 0x7f ? ch : '?');
  }
  return out;
}

}  // namespace

Task<Result<SessionAccount>> AuthService::GetSessionAccount(std::uint64_t userID,
                                                            std::uint64_t sessionID) {
  auto found = co_await accounts_.FindWithSession(userID, sessionID);
  if (!found) {
    if (found.error().is(db::ErrRecordNotFound)) co_return Fail(ErrUserNotFound);
    co_return Fail(wrap("database error", found.error()));
  }
  co_return found;
}

Task<void> AuthService::NoteSessionClient(std::uint64_t sessionID, std::string userAgent,
                                          std::string clientAddress) {
  auto noted = co_await auth::NoteSessionClient(
      db_, sessionID, printableAscii(userAgent, model::kMaxUserAgentBytes),
      printableAscii(clientAddress, model::kMaxClientAddressBytes), clock_());
  if (!noted) log::Printf("failed to note the session's client: {}", noted.error().text());
}

Task<Result<std::vector<model::RefreshToken>>> AuthService::ListSessions(
    std::uint64_t customerID) {
  auto sessions = co_await ListCustomerSessions(db_, customerID);
  if (!sessions) co_return Fail(wrap("database error", sessions.error()));
  co_return sessions;
}

Task<Result<void>> AuthService::EndSession(std::uint64_t customerID, std::uint64_t sessionID) {
  auto removed = co_await DeleteCustomerSession(db_, customerID, sessionID);
  if (!removed) co_return Fail(wrap("database error", removed.error()));
  if (*removed == 0) co_return Fail(ErrSessionNotFound);
  co_return Result<void>{};
}

Task<Result<void>> AuthService::EndOtherSessions(std::uint64_t customerID,
                                                 std::uint64_t currentSessionID) {
  auto removed = co_await DeleteOtherSessions(db_, customerID, currentSessionID);
  if (!removed) co_return Fail(wrap("database error", removed.error()));
  co_return Result<void>{};
}

}  // namespace qel::auth
