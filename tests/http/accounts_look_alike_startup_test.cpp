// At start-up the server tells how many accounts hold addresses that pass for others, by id
// and never by address, so an operator can look; it changes none of them.
#include <gtest/gtest.h>

#include <string>

#include "support/server_db_test.hpp"
#include "support/server_process.hpp"

namespace qel::test {
namespace {

// Runs the real server process against the test database and searches what it logged: once before
// the test adds accounts, then again with two crafted ones stored. The rows go in by SQL while no
// server is running, so the second start is the first to meet them.
class LookAlikeStartupTest : public ServerDbTest {
 protected:
  std::string startAndLog() {
    int port = FreePort();
    ServerProcess server(serverOptions(port, "look-alike-startup-test-secret-of-32-bytes"));
    EXPECT_TRUE(server.WaitForPort(port)) << server.stderrText();
    server.Terminate();
    // Read after Terminate, so lines written on the way down count too. The streams are joined
    // because the test does not care which one carries a message.
    return server.stdoutText() + server.stderrText();
  }
};

TEST_F(LookAlikeStartupTest, AccountsWithInvisibleOrUnnormalisedAddressesAreCountedByID) {
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_NE(startAndLog().find("no accounts collide under the column's collation"),
            std::string::npos);

  // The first address hides U+200B, a zero-width space; the second spells ë as e plus the
  // combining U+0308, which NFC would join into one character. One account of each kind makes the
  // count of 2 below.
  const std::string hidden = "hid\u200Bden@zoreziva.localhost";
  const std::string decomposed = "zoe\u0308@zoreziva.localhost";
  for (const std::string& email : {hidden, decomposed}) {
    ASSERT_TRUE(db().pool().exec(
        "INSERT INTO qel_customers (email, password, role, provider, is_active, email_verified, "
        "created_at, updated_at) VALUES (?, '', 'user', 'local', 1, 1, NOW(3), NOW(3))",
        {email}));
  }
  auto ids = db().pool().query(
      "SELECT id FROM qel_customers WHERE email IN (?, ?) ORDER BY id", {hidden, decomposed});
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 2u);
  std::string logs = startAndLog();
  EXPECT_NE(logs.find("accounts with look-alike e-mail addresses"), std::string::npos) << logs;
  EXPECT_NE(logs.find("with_invisible_or_unnormalised_characters=2"), std::string::npos) << logs;
  // The query sorts by id, so the smaller comes first: ids 7 and 8 must appear as "7, 8".
  EXPECT_NE(logs.find(std::to_string((*ids)[0].u64(0)) + ", " + std::to_string((*ids)[1].u64(0))),
            std::string::npos)
      << logs;
  EXPECT_EQ(logs.find("zoreziva.localhost"), std::string::npos) << "an address was logged";
}

}  // namespace
}  // namespace qel::test
