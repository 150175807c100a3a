#include "auth/look_alike_report.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "auth/email_address.hpp"
#include "core/log.hpp"

namespace qel::auth {
namespace {

constexpr std::size_t kMaxIDsLogged = 20;

// Pairs the column's collation matches although the addresses differ as bytes (ASCII case
// aside). The unique index on email normally rules them out; a table without it may hold some.
constexpr std::string_view kCollidingIDs =
    "SELECT DISTINCT a.id, a.email, b.email FROM qel_customers a JOIN qel_customers b "
    "ON a.email = b.email AND a.id <> b.id ORDER BY a.id";

// Addresses with anything but printable ASCII; the ones a new account could not have are
// picked in code.
constexpr std::string_view kNonAsciiAddresses =
    "SELECT id, email FROM qel_customers WHERE deleted_at IS NULL AND "
    "CAST(email AS BINARY) REGEXP '[^ -~]' ORDER BY id";

std::string idList(const std::vector<std::uint64_t>& ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size() && i < kMaxIDsLogged; ++i) {
    if (!out.empty()) out += ", ";
    out += std::to_string(ids[i]);
  }
  if (ids.size() > kMaxIDsLogged) out += ", …";
  return out;
}

}  // namespace

void ReportLookAlikeAddresses(db::Pool& pool) {
  if (!pool.everConnected()) return;
  auto colliding = pool.query(kCollidingIDs);
  if (!colliding) {
    log::Error("look-alike e-mail check failed", {{"error", colliding.error().text()}});
    return;
  }
  std::vector<std::uint64_t> collidingIDs;
  for (const db::Row& r : *colliding) {
    bool differs = !SameEmailAddress(r.str(1), r.str(2));
    if (differs && (collidingIDs.empty() || collidingIDs.back() != r.u64(0))) {
      collidingIDs.push_back(r.u64(0));
    }
  }
  auto nonAscii = pool.query(kNonAsciiAddresses);
  if (!nonAscii) {
    log::Error("look-alike e-mail check failed", {{"error", nonAscii.error().text()}});
    return;
  }
  std::vector<std::uint64_t> refusedIDs;
  for (const db::Row& r : *nonAscii) {
    if (!IsDistinctEmailAddress(r.str(1))) refusedIDs.push_back(r.u64(0));
  }
  if (collidingIDs.empty() && refusedIDs.empty()) {
    log::Print("E-mail addresses checked: no accounts collide under the column's collation");
    return;
  }
  log::Warn("accounts with look-alike e-mail addresses",
            {{"colliding_under_collation", std::to_string(collidingIDs.size())},
             {"colliding_ids", idList(collidingIDs)},
             {"with_invisible_or_unnormalised_characters", std::to_string(refusedIDs.size())},
             {"unnormalised_ids", idList(refusedIDs)}});
}

}  // namespace qel::auth
