// Records: JSON forms sent to clients, customer helpers, request binding and row reading.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cstdlib>
#include <ctime>

#include "core/client_errors.hpp"
#include "db/pool.hpp"
#include "model/customer.hpp"
#include "model/customer_row.hpp"
#include "model/language.hpp"
#include "model/product_description.hpp"
#include "model/requests.hpp"

namespace qel::model {
namespace {

// Boost.JSON writes no whitespace and keeps members in insertion order, so comparing this string
// also checks the member order and that nothing extra was written.
std::string text(const boost::json::value& v) { return boost::json::serialize(v); }

// Pins the process time zone to UTC for one test and puts the former setting back afterwards, so a
// result that depends on local time is the same on every machine.
class UtcZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Copied before setenv, because the pointer from getenv may stop being valid once the
    // environment changes.
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "UTC", 1);
    // Makes the C library reread TZ; without it, later local time conversions may go on using the
    // old zone.
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      // A TZ that was present but empty is set back as empty; one that was absent is removed
      // instead, since the two can mean different zones.
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Holds nullopt when TZ was not set before the test, which TearDown answers with unsetenv.
  std::optional<std::string> saved_;
};

// Sets a password hash but no username: the exact JSON in the session test then shows that the
// hash stays out and that an empty username is still written.
Customer sampleCustomer() {
  Customer c;
  c.ID = 42;
  c.Email = "ann@example.com";
  c.FirstName = "Ann";
  c.LastName = "Smith";
  c.Role = "admin";
  c.Lang = "pl";
  c.Password = "$2b$10$hash";
  return c;
}

TEST(CustomerTest, FullNameUsesTheNamesOrElseTheAddress) {
  struct Case {
    std::string first, last, want;
  };
  // The address stands in only when both names are empty. With one name missing the joining space
  // stays, so "Ann" and "" give "Ann " with a trailing blank.
  for (const Case& c : {Case{"Ann", "Smith", "Ann Smith"}, Case{"Ann", "", "Ann "},
                        Case{"", "Smith", " Smith"}, Case{"", "", "ann@example.com"}}) {
    Customer cu = sampleCustomer();
    cu.FirstName = c.first;
    cu.LastName = c.last;
    EXPECT_EQ(cu.FullName(), c.want) << c.first << "|" << c.last;
  }
}

TEST(CustomerTest, AdminTestIsExact) {
  Customer c = sampleCustomer();
  EXPECT_TRUE(c.IsAdmin());
  EXPECT_TRUE(c.CanManageUsers());
  // The role is compared with its letter case, so "Admin" gets neither right although "admin" gets
  // both.
  c.Role = "Admin";
  EXPECT_FALSE(c.IsAdmin());
  EXPECT_FALSE(c.CanManageUsers());
}

TEST(CustomerTest, SessionCarriesThePublicFieldsInOrder) {
  UserSession s = sampleCustomer().ToSession();
  EXPECT_EQ(text(ToJson(s)),
            R"({"user_id":42,"email":"ann@example.com","username":"","role":"admin",)"
            R"("first_name":"Ann","last_name":"Smith","lang":"pl"})");
}

TEST(CustomerTest, InsertDefaultsFillOnlyZeroFields) {
  Customer blank;
  ApplyCustomerInsertDefaults(blank);
  EXPECT_EQ(blank.Role, "user");
  EXPECT_EQ(blank.Provider, "local");
  EXPECT_EQ(blank.Lang, "en");
  EXPECT_TRUE(blank.IsActive);  // false is the zero value, so the column default wins
  EXPECT_FALSE(blank.EmailVerified);

  // Fields that already hold a value must come through unchanged, here also a provider other than
  // the default.
  Customer set = sampleCustomer();
  set.Provider = "google";
  ApplyCustomerInsertDefaults(set);
  EXPECT_EQ(set.Role, "admin");
  EXPECT_EQ(set.Provider, "google");
  EXPECT_EQ(set.Lang, "pl");
}

TEST(AuthResponseTest, JsonHoldsTheTokenAndTheSession) {
  AuthResponse r{"tok", "Bearer", 900, sampleCustomer().ToSession()};
  boost::json::value v = ToJson(r);
  std::string out = text(v);
  // Searching backwards from position 0 can match only at the very start, so the result is 0 for
  // the right prefix and npos otherwise.
  EXPECT_EQ(out.rfind(R"({"access_token":"tok","token_type":"Bearer","expires_in":900,"user":{)", 0),
            0u)
      << out;
  EXPECT_EQ(v.at("user").at("username"), "");
}

TEST(ProductDescriptionTest, EveryMemberIsWrittenInOrder) {
  ProductDescription p;
  p.ProductID = 1;
  p.ShopID = 2;
  p.LangID = 3;
  p.Usage = "<p>x</p>";
  // Texts that were never set are written as empty strings rather than left out, so clients find
  // the same members for every product.
  EXPECT_EQ(text(ToJson(p)),
            R"({"product_id":1,"shop_id":2,"lang_id":3,"description":"","description_short":"",)"
            R"("link_rewrite":"","meta_description":"","meta_keywords":"","meta_title":"",)"
            R"("name":"","available_now":"","available_later":"","delivery_in_stock":"",)"
            R"("delivery_out_stock":"","usage":"<p>x</p>"})");
}

class LanguageJsonTest : public UtcZone {};

TEST_F(LanguageJsonTest, OptionalTimesAppearOnlyWhenSetAndFractionsOnlyWhenNonZero) {
  Language l;
  l.ID = 2;
  // The zero fraction ".000" must vanish from the JSON, which ends the time in "05Z". The
  // dereference relies on the text being parseable.
  l.CreatedAt = *ParseDbDatetime("2026-01-02 03:04:05.000");
  l.Name = "English";
  l.IsoCode = "en";
  l.LangCode = "en-GB";
  l.DateFormat = "d/m/Y H:i:s";
  l.DateFormatShort = "d/m/Y";
  l.Active = true;
  l.Flag = "gb";
  EXPECT_EQ(text(ToJson(l)),
            R"({"id":2,"created_at":"2026-01-02T03:04:05Z","name":"English","iso_code":"en",)"
            R"("lang_code":"en-GB","date_format":"d/m/Y H:i:s","date_format_short":"d/m/Y",)"
            R"("rtl":false,"is_default":false,"active":true,"flag":"gb"})");

  // Trailing zeros of the fraction are cut, so .120 becomes .12, while the leading zeros of .001
  // carry value and stay.
  l.UpdatedAt = *ParseDbDatetime("2026-01-02 03:04:05.120");
  l.DeletedAt = *ParseDbDatetime("2026-01-03 00:00:00.001");
  std::string out = text(ToJson(l));
  // The pattern runs on to "name", which proves that both optional times sit directly between
  // created_at and name.
  EXPECT_NE(out.find(R"("created_at":"2026-01-02T03:04:05Z","updated_at":"2026-01-02T03:04:05.12Z",)"
                      R"("deleted_at":"2026-01-03T00:00:00.001Z","name")"),
            std::string::npos)
      << out;
}

TEST(BindingTest, TextMembersBindAndOthersAreRefused) {
  // Returns the object by value, so it does not refer into the parsed temporary. Invalid JSON, or
  // a top level that is no object, throws and fails the test.
  auto obj = [](std::string_view json) { return boost::json::parse(json).as_object(); };

  // The unknown member "extra" is ignored even though its value is a number.
  auto login = BindLoginRequest(obj(R"({"email":"a@b.c","password":"pw","extra":1})"));
  ASSERT_TRUE(login);
  EXPECT_EQ(login->Email, "a@b.c");
  EXPECT_EQ(login->Password, "pw");

  // A null member and an absent one both bind as the empty string, without an error.
  auto empty = BindLoginRequest(obj(R"({"email":null})"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Email, "");
  EXPECT_EQ(empty->Password, "");

  auto reg = BindRegisterRequest(obj(
      R"({"error_msg":"x","email":"e","password":"p","confirm_password":"c",)"
      R"("first_name":"F","last_name":"L","lang":"pl"})"));
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->ConfirmPassword, "c");
  EXPECT_EQ(reg->FirstName, "F");
  EXPECT_EQ(reg->LastName, "L");
  EXPECT_EQ(reg->Lang, "pl");

  auto complete = BindCompleteRegistrationRequest(obj(R"({"token":"t"})"));
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->Token, "t");
  auto reset = BindResetPasswordRequest(obj(R"({"token":"t","password":"p"})"));
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->Password, "p");

  // One value of each non-text kind: number, boolean, array and object. A single wrong member
  // refuses the whole request.
  for (std::string_view bad : {R"({"email":1})", R"({"password":true})", R"({"email":["a"]})",
                               R"({"password":{"x":"y"}})"}) {
    auto r = BindLoginRequest(obj(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().is(ErrInvalidBody)) << bad;
  }
  // error_msg is type-checked like the other members, unlike an unknown member such as "extra"
  // above.
  EXPECT_FALSE(BindRegisterRequest(obj(R"({"error_msg":5})")));
  EXPECT_FALSE(BindResetPasswordRequest(obj(R"({"token":1.5})")));
  EXPECT_FALSE(BindCompleteRegistrationRequest(obj(R"({"token":false})")));
}

TEST(RowTest, NullAndMalformedValuesReadAsZero) {
  // Cells are addressed from 0, so the seven values are columns 0 to 6 and the first one is NULL.
  db::Row r({std::nullopt, std::string("12x"), std::string("-5"), std::string("0"),
             std::string("1"), std::string("not a date"), std::string("18446744073709551615")});
  EXPECT_TRUE(r.isNull(0));
  EXPECT_EQ(r.str(0), "");
  EXPECT_FALSE(r.optStr(0));
  EXPECT_EQ(r.u64(0), 0u);
  // The whole cell must be a number: "12x" gives 0, not 12.
  EXPECT_EQ(r.u64(1), 0u);
  EXPECT_EQ(r.i64(2), -5);
  // A negative number read as unsigned gives 0 instead of wrapping round to a huge value.
  EXPECT_EQ(r.u64(2), 0u);
  EXPECT_FALSE(r.boolean(3));
  EXPECT_TRUE(r.boolean(4));
  EXPECT_FALSE(r.optTime(5));
  EXPECT_EQ(r.time(5), Time{});
  // The largest 64-bit unsigned value, which must not pass through a signed type on the way.
  EXPECT_EQ(r.u64(6), 18446744073709551615u);
  // Column 7 is one past the last cell: a wrong index throws, whereas a bad value only reads as
  // zero.
  EXPECT_THROW((void)r.str(7), std::out_of_range);
}

// A datetime that arrives as fields reads as its text would: the client library's text for
// each number of fractional digits, numbers as 0, the time point of that text.
TEST(RowTest, ADatetimeReadsAsTheTextItWouldHaveArrivedAs) {
  struct Case {
    // In the rows below the order is year, month, day, hour, minute, second, number of fraction
    // digits, microseconds.
    db::DbDatetime fields;
    std::string text;
  };
  // The fraction is cut to its digit count, not rounded: 123999 microseconds with 3 digits give
  // ".123", and with 0 digits no fraction appears. Small values are padded on the left, so 50000
  // with 2 digits gives ".05".
  const std::vector<Case> cases = {
      {{2026, 12, 22, 10, 0, 0, 0, 0}, "2026-12-22 10:00:00"},
      {{2026, 12, 22, 10, 0, 0, 0, 123456}, "2026-12-22 10:00:00"},
      {{2026, 12, 22, 10, 0, 0, 3, 123000}, "2026-12-22 10:00:00.123"},
      {{2026, 12, 22, 10, 0, 0, 3, 123999}, "2026-12-22 10:00:00.123"},
      {{2024, 2, 29, 23, 59, 59, 1, 900000}, "2024-02-29 23:59:59.9"},
      {{2026, 3, 29, 2, 30, 0, 6, 1}, "2026-03-29 02:30:00.000001"},
      {{2026, 10, 25, 2, 30, 0, 2, 50000}, "2026-10-25 02:30:00.05"},
      {{0, 0, 0, 0, 0, 0, 3, 0}, "0000-00-00 00:00:00.000"},
      {{1, 1, 1, 0, 0, 0, 0, 0}, "0001-01-01 00:00:00"},
      {{9999, 12, 31, 23, 59, 59, 6, 999999}, "9999-12-31 23:59:59.999999"},
  };
  // A zone with daylight saving makes two cases hard: 02:30 on 2026-03-29 is skipped by the clock
  // there, and 02:30 on 2026-10-25 happens twice. Both ways of reading must settle on the same
  // time point.
  setenv("TZ", "Europe/Warsaw", 1);
  tzset();
  for (const Case& c : cases) {
    // The second cell keeps its default state and must read as NULL next to the datetime.
    std::vector<db::Row::Cell> cells(2);
    cells[0].kind = db::Row::Cell::Kind::kDatetime;
    cells[0].datetime = c.fields;
    db::Row r(std::string(), cells);
    // The same moment as a text cell serves as the reference for the time comparisons below.
    db::Row asText({c.text, std::nullopt});
    EXPECT_EQ(db::DatetimeText(c.fields), c.text);
    EXPECT_EQ(r.str(0), c.text);
    EXPECT_EQ(r.optStr(0), c.text);
    EXPECT_FALSE(r.isNull(0));
    EXPECT_TRUE(r.isNull(1));
    EXPECT_EQ(r.u64(0), 0u) << c.text;
    EXPECT_EQ(r.optTime(0), asText.optTime(0)) << c.text;
    EXPECT_EQ(r.time(0), asText.time(0)) << c.text;
  }
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace qel::model
