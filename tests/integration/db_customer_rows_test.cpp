// Persistence rules on real rows: insert defaults, automatic times, soft deletion, row mapping.
#include <gtest/gtest.h>

#include <chrono>

#include "auth/accounts_store.hpp"
#include "db/pool.hpp"
#include "model/customer_row.hpp"
#include "support/test_db.hpp"

namespace qel::model {
namespace {

using namespace std::chrono_literals;
using testing::DbTest;

// Checks how customer records travel between a Customer object and the qel_customers table on a
// real database. Tests start from an emptied table, write through AccountsStore's Insert or Save
// with a time they pass in, and read back through FindWhere or raw SQL. Raw SQL is needed where
// the store hides something, such as a soft-deleted row. Because the caller supplies the time,
// stored timestamps can be compared for exact equality.
class CustomerRowsTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so without this
    // check the DELETE would run with no database ready.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(db().exec("DELETE FROM qel_customers"));
  }
  // Millisecond precision, as stored.
  static Time now() {
    // Cutting to whole milliseconds lets a time equal itself after a round trip: 12.3456 s becomes
    // 12.345 s before it is stored, not while it is.
    return std::chrono::time_point_cast<std::chrono::milliseconds>(SystemNow());
  }
};

TEST_F(CustomerRowsTest, ZeroFieldsTakeColumnDefaultsInRowAndRecord) {
  Customer c;
  c.Email = "new@example.com";
  Time t = now();
  // Insert also writes into c: the new ID, the defaults and both times are read from the object
  // below, without a reload.
  ASSERT_TRUE(RunSync(auth::AccountsStore(db().pool()).Insert(c, t)));
  EXPECT_GT(c.ID, 0u);
  EXPECT_EQ(c.Role, "user");
  EXPECT_EQ(c.Provider, "local");
  EXPECT_EQ(c.Lang, "en");
  EXPECT_TRUE(c.IsActive);
  EXPECT_EQ(c.CreatedAt, t);
  EXPECT_EQ(c.UpdatedAt, t);

  // A raw read shows that the defaults are in the table too, and not just filled into the object.
  auto row = db().pool().queryOne(
      "SELECT role, provider, lang, is_active, email_verified, created_at, updated_at, "
      "deleted_at, email_verification_expires FROM qel_customers WHERE id = ?",
      {c.ID});
  ASSERT_TRUE(row) << row.error().text();
  EXPECT_EQ(row->str(0), "user");
  EXPECT_EQ(row->str(1), "local");
  EXPECT_EQ(row->str(2), "en");
  EXPECT_TRUE(row->boolean(3));
  EXPECT_FALSE(row->boolean(4));
  EXPECT_EQ(row->time(5), t);
  EXPECT_EQ(row->time(6), t);
  EXPECT_TRUE(row->isNull(7));
  EXPECT_TRUE(row->isNull(8));
}

TEST_F(CustomerRowsTest, EveryFieldSurvivesASaveAndUpdatedAtMoves) {
  Customer c;
  c.Email = "full@example.com";
  c.Role = "admin";
  c.Provider = "google";
  c.Lang = "pl";
  Time created = now();
  ASSERT_TRUE(RunSync(auth::AccountsStore(db().pool()).Insert(c, created)));

  c.Password = "$2b$10$abc";
  c.FirstName = "Zoë";
  c.LastName = "Łukasiewicz";
  c.ProviderID = "g-123";
  c.AvatarURL = "https://example.com/a.png";
  c.EmailVerified = true;
  c.EmailVerificationToken = "tok";
  // The offsets differ (24 h, 1 h, 0, 1 s), so two expiry or login columns swapped in the mapping
  // would fail a comparison.
  c.EmailVerificationExpires = created + 24h;
  c.PasswordResetToken = "reset";
  c.PasswordResetExpires = created + 1h;
  c.LastPasswordResetRequest = created;
  c.LastLoginAt = created + 1s;
  // With the save 5 s after the insert, the checks can tell that UpdatedAt moves while CreatedAt
  // stays.
  Time later = created + 5s;
  ASSERT_TRUE(RunSync(auth::AccountsStore(db().pool()).Save(c, later)));

  auto found = RunSync(auth::AccountsStore(db().pool()).FindWhere("id = ?", {c.ID}));
  ASSERT_TRUE(found) << found.error().text();
  const Customer& f = *found;
  EXPECT_EQ(f.Email, c.Email);
  EXPECT_EQ(f.Password, c.Password);
  EXPECT_EQ(f.FirstName, "Zoë");
  EXPECT_EQ(f.LastName, "Łukasiewicz");
  EXPECT_EQ(f.Role, "admin");
  EXPECT_EQ(f.Provider, "google");
  EXPECT_EQ(f.ProviderID, "g-123");
  EXPECT_EQ(f.AvatarURL, c.AvatarURL);
  EXPECT_TRUE(f.IsActive);
  EXPECT_TRUE(f.EmailVerified);
  EXPECT_EQ(f.EmailVerificationToken, "tok");
  EXPECT_EQ(f.EmailVerificationExpires, c.EmailVerificationExpires);
  EXPECT_EQ(f.PasswordResetToken, "reset");
  EXPECT_EQ(f.PasswordResetExpires, c.PasswordResetExpires);
  EXPECT_EQ(f.LastPasswordResetRequest, c.LastPasswordResetRequest);
  EXPECT_EQ(f.LastLoginAt, c.LastLoginAt);
  EXPECT_EQ(f.Lang, "pl");
  EXPECT_EQ(f.CreatedAt, created);
  EXPECT_EQ(f.UpdatedAt, later);
  EXPECT_FALSE(f.DeletedAt);

  // Clearing optional times writes NULL.
  c.PasswordResetExpires.reset();
  ASSERT_TRUE(RunSync(auth::AccountsStore(db().pool()).Save(c, later)));
  auto cleared = RunSync(auth::AccountsStore(db().pool()).FindWhere("id = ?", {c.ID}));
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->PasswordResetExpires);
}

TEST_F(CustomerRowsTest, SoftDeletedRowsAreInvisibleButKeepTheirAddress) {
  Customer c;
  c.Email = "gone@example.com";
  ASSERT_TRUE(RunSync(auth::AccountsStore(db().pool()).Insert(c, now())));
  // The deletion bypasses c, so the later Save comes from an object that knows nothing of it.
  ASSERT_TRUE(db().pool().exec("UPDATE qel_customers SET deleted_at = ? WHERE id = ?",
                               {now(), c.ID}));

  auto byEmail = RunSync(
      auth::AccountsStore(db().pool()).FindWhere("email = ?", {std::string("gone@example.com")}));
  ASSERT_FALSE(byEmail);
  EXPECT_TRUE(byEmail.error().is(db::ErrRecordNotFound));
  auto byId = RunSync(auth::AccountsStore(db().pool()).FindWhere("id = ?", {c.ID}));
  EXPECT_FALSE(byId);

  // Saving a deleted record changes nothing.
  c.FirstName = "Ghost";
  // Save reports success although no row changed, so its result does not tell a caller that the
  // record is gone.
  ASSERT_TRUE(RunSync(auth::AccountsStore(db().pool()).Save(c, now())));
  auto raw = db().pool().queryOne("SELECT first_name FROM qel_customers WHERE id = ?", {c.ID});
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->str(0), "");

  // The unique index still covers the deleted row.
  Customer again;
  again.Email = "gone@example.com";
  auto dup = RunSync(auth::AccountsStore(db().pool()).Insert(again, now()));
  ASSERT_FALSE(dup);
  // 1062 is MySQL's duplicate-entry error, so the insert failed on the address and not for some
  // other reason.
  EXPECT_NE(dup.error().text().find("1062"), std::string::npos) << dup.error().text();
}

TEST_F(CustomerRowsTest, LookupsTakeTheLowestIdFirst) {
  for (const char* email : {"b@example.com", "a@example.com"}) {
    Customer c;
    c.Email = email;
    c.Role = "admin";
    ASSERT_TRUE(RunSync(auth::AccountsStore(db().pool()).Insert(c, now())));
  }
  auto first =
      RunSync(auth::AccountsStore(db().pool()).FindWhere("role = ?", {std::string("admin")}));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Email, "b@example.com");
}

}  // namespace
}  // namespace qel::model
