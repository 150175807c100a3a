// Datetime columns arrive as fields, not as text: every reading of a row (its text, its time
// point, NULL) must be what the client library's own text of the same value gives, for every
// column type, fractional precision and expression, around changes of the clock and leap days.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/pool.hpp"
#include "support/test_db.hpp"

namespace qel::db {
namespace {

using testing::DbTest;

// The texts of a result as the client library writes them when every column is bound as a
// string: how the server read datetimes before they arrived as fields.
std::vector<std::vector<std::optional<std::string>>> libraryTexts(
    const config::DatabaseConfig& cfg, const std::string& timeZone, const std::string& sql) {
  std::vector<std::vector<std::optional<std::string>>> out;
  std::unique_ptr<MYSQL, decltype(&mysql_close)> m(mysql_init(nullptr), &mysql_close);
  // The client library takes a host of localhost to mean the Unix socket and then ignores the
  // port, so TCP is forced to reach the configured Port.
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(m.get(), MYSQL_OPT_PROTOCOL, &protocol);
  if (!mysql_real_connect(m.get(), cfg.Host.c_str(), cfg.User.c_str(), cfg.Password.c_str(),
                          cfg.Name.c_str(), static_cast<unsigned>(cfg.Port), nullptr, 0)) {
    // ADD_FAILURE records the error without leaving the test; the empty result then stops the
    // caller at its row count check.
    ADD_FAILURE() << mysql_error(m.get());
    return out;
  }
  // The server converts TIMESTAMP columns and FROM_UNIXTIME to the session's zone, so this session
  // must use the same zone as the one it is compared with.
  std::string zone = "SET time_zone = '" + timeZone + "'";
  EXPECT_EQ(mysql_query(m.get(), zone.c_str()), 0) << mysql_error(m.get());
  // Declared after the connection, so it is destroyed first: the statement is closed while its
  // connection is still open.
  std::unique_ptr<MYSQL_STMT, decltype(&mysql_stmt_close)> stmt(mysql_stmt_init(m.get()),
                                                                &mysql_stmt_close);
  if (mysql_stmt_prepare(stmt.get(), sql.data(), sql.size()) != 0 ||
      mysql_stmt_execute(stmt.get()) != 0) {
    ADD_FAILURE() << mysql_stmt_error(stmt.get());
    return out;
  }
  const unsigned n = mysql_stmt_field_count(stmt.get());
  // The binds below keep raw pointers into these vectors, so none may be resized before the last
  // fetch. A value over 256 bytes would make the fetch report truncation, which is not 0 and ends
  // the loop early.
  std::vector<std::vector<char>> buffers(n, std::vector<char>(256));
  std::vector<unsigned long> lengths(n);
  std::vector<my_bool> nulls(n);
  std::vector<MYSQL_BIND> binds(n);
  for (unsigned i = 0; i < n; ++i) {
    binds[i] = MYSQL_BIND{};
    // Asking for a string makes the library itself turn the binary datetime into text, including
    // the fraction digits of the column's precision.
    binds[i].buffer_type = MYSQL_TYPE_STRING;
    binds[i].buffer = buffers[i].data();
    binds[i].buffer_length = buffers[i].size();
    binds[i].length = &lengths[i];
    binds[i].is_null = &nulls[i];
  }
  EXPECT_EQ(mysql_stmt_bind_result(stmt.get(), binds.data()), 0);
  EXPECT_EQ(mysql_stmt_store_result(stmt.get()), 0);
  while (mysql_stmt_fetch(stmt.get()) == 0) {
    // A new row starts as n empty optionals, so a NULL column needs no handling of its own.
    auto& row = out.emplace_back(n);
    for (unsigned i = 0; i < n; ++i) {
      // The length bounds the copy, because the buffer is reused and may still hold the end of a
      // longer value from an earlier row.
      if (!nulls[i]) row[i].emplace(buffers[i].data(), lengths[i]);
    }
  }
  return out;
}

class DatetimeColumnsTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that call, so it has to be
    // checked before db() is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // Zero dates need a session without the strict date modes.
    std::string sql =
        "SET SESSION sql_mode = ''; SET time_zone = '+01:00';"
        "CREATE TABLE IF NOT EXISTS dt_values (id int NOT NULL PRIMARY KEY, d0 datetime NULL,"
        " d1 datetime(1) NULL, d3 datetime(3) NULL, d6 datetime(6) NULL,"
        " t0 timestamp NULL DEFAULT NULL, t3 timestamp(3) NULL DEFAULT NULL,"
        " t6 timestamp(6) NULL DEFAULT NULL, dd date NULL, tt time(3) NULL, vs varchar(40) NULL);"
        "TRUNCATE TABLE dt_values;";
    int id = 0;
    // Each literal goes into every column, which stores it at its own precision: 02:30:00.5 reads
    // back as .5 from d1 and .500000 from d6. A value not flagged for TIMESTAMP is NULL in t0, t3
    // and t6 only.
    for (const Value& v : values()) {
      std::string lit = "'" + v.text + "'";
      std::string ts = v.timestamp ? lit : "NULL";
      sql += "INSERT INTO dt_values VALUES (" + std::to_string(++id) + ", " + lit + ", " + lit +
             ", " + lit + ", " + lit + ", " + ts + ", " + ts + ", " + ts + ", " + lit + ", " +
             lit + ", " + lit + ");";
    }
    sql += "INSERT INTO dt_values (id) VALUES (" + std::to_string(++id) + ");";  // all NULL
    // Everything goes in one call because the inserts depend on the SETs at its start. The fixed
    // +01:00 offset has no clock changes, so even 2026-03-29 02:30, an hour Warsaw skips, is a
    // valid TIMESTAMP.
    ASSERT_TRUE(db().exec(sql));
  }

  struct Value {
    std::string text;
    bool timestamp;  // within the range of a TIMESTAMP column
  };
  static std::vector<Value> values() {
    // Warsaw skips 02:00 to 03:00 on 2026-03-29 and repeats that hour on 2026-10-25. 1900 and 2100
    // are not leap years, 2000 is. The last value has seven fraction digits, one more than a
    // column can hold.
    return {
        {"2026-03-29 01:59:59.999999", true}, {"2026-03-29 02:00:00", true},
        {"2026-03-29 02:30:00.5", true},      {"2026-03-29 03:00:00.000001", true},
        {"2026-10-25 01:59:59.9", true},      {"2026-10-25 02:00:00", true},
        {"2026-10-25 02:30:00.25", true},     {"2026-10-25 02:59:59.999999", true},
        {"2026-10-25 03:00:00", true},        {"2024-02-29 12:00:00.123", true},
        {"2000-02-29 23:59:59.999", true},    {"2023-03-01 00:00:00.010", true},
        {"2100-02-28 23:59:59", false},       {"1900-02-28 00:00:00", false},
        {"1969-12-31 23:59:59.5", false},     {"1970-01-02 00:00:00", true},
        {"2038-01-19 03:14:07.999999", true}, {"1000-01-01 00:00:00", false},
        {"9999-12-31 23:59:59.999999", false}, {"0000-00-00 00:00:00", true},
        {"2026-02-00 10:00:00", false},       {"2026-12-22 10:00:00.1234565", true},
    };
  }
};

// Plain columns of each precision, TIMESTAMP columns, DATE and TIME (still text), and
// expressions whose precision the server works out.
constexpr const char* kColumnsSql =
    "SELECT id, d0, d1, d3, d6, t0, t3, t6, dd, tt, vs, COALESCE(d0, d3), IF(id > 0, d6, d0),"
    " CAST(d6 AS DATETIME(2)), d3 + INTERVAL 1 SECOND, GREATEST(d1, d3), TIMESTAMP(dd),"
    " CAST(vs AS DATETIME(4)), CONVERT_TZ(d3, '+00:00', '+01:00'), FROM_UNIXTIME(1774747800.5),"
    " STR_TO_DATE(vs, '%Y-%m-%d %H:%i:%s.%f'), NULLIF(d0, d0), TIMESTAMP(vs),"
    " STR_TO_DATE(vs, CONCAT('%Y-%m-%d', ' %H:%i:%s')), FROM_UNIXTIME(CONCAT('1774747800', '.5')),"
    " ADDTIME(d0, CONCAT('00:00:00', '.5')), FROM_UNIXTIME(id * 1000000 + 0.25),"
    " FROM_UNIXTIME(CONCAT('1774747800', '')), ADDTIME(d0, CONCAT('00:00:0', '1')),"
    " ADDTIME(d6, CONCAT('00:00:0', '1'))"
    " FROM dt_values ORDER BY id";
constexpr const char* kAggregateSql =
    "SELECT MAX(d3), MIN(t6), MAX(d0), MIN(d1), MAX(t0) FROM dt_values";

TEST_F(DatetimeColumnsTest, EveryReadingEqualsTheLibrarysText) {
  for (std::string tz : {"Europe/Warsaw", "America/New_York", "UTC"}) {
    SCOPED_TRACE(tz);
    // setenv may invalidate the pointer from getenv, so the text is copied first; afterwards the
    // pointer is only tested for null.
    const char* before = std::getenv("TZ");
    std::string saved = before ? before : "";
    setenv("TZ", tz.c_str(), 1);
    tzset();
    // A pool of its own: its sessions take the offset of the zone now in force.
    auto pool = Pool::Open(db().config());
    ASSERT_TRUE(pool) << pool.error().text();
    // The zone is read back from the pool's session and handed to libraryTexts, so both sides
    // convert with the same offset.
    auto zone = (*pool)->queryOne("SELECT @@session.time_zone");
    ASSERT_TRUE(zone) << zone.error().text();
    for (const char* sql : {kColumnsSql, kAggregateSql}) {
      SCOPED_TRACE(sql);
      auto rows = (*pool)->query(sql);
      ASSERT_TRUE(rows) << rows.error().text();
      auto want = libraryTexts(db().config(), zone->str(0), sql);
      ASSERT_EQ(rows->size(), want.size());
      // Two empty results would compare equal and check nothing.
      ASSERT_GT(want.size(), 0u);
      for (size_t r = 0; r < want.size(); ++r) {
        const Row& row = (*rows)[r];
        ASSERT_EQ(row.size(), want[r].size());
        for (size_t c = 0; c < row.size(); ++c) {
          const std::optional<std::string>& text = want[r][c];
          SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(c) + ": " +
                       text.value_or("NULL"));
          EXPECT_EQ(row.isNull(c), !text.has_value());
          EXPECT_EQ(row.optStr(c), text);
          EXPECT_EQ(row.str(c), text.value_or(""));
          // Text that is not a datetime, such as the id column, must give whatever ParseDbDatetime
          // gives for it, just as a NULL must give no time.
          EXPECT_EQ(row.optTime(c), text ? ParseDbDatetime(*text) : std::nullopt);
          EXPECT_EQ(row.time(c), text ? ParseDbDatetime(*text).value_or(Time{}) : Time{});
          // The expected number comes from a one-cell Row built from the library's text, so a
          // datetime held as fields must read as an integer exactly as its text would.
          EXPECT_EQ(row.i64(c), Row({text}).i64(0));
        }
      }
    }
    // An unset TZ and an empty one both leave saved empty, so the pointer decides whether to set
    // or unset it.
    if (before) {
      setenv("TZ", saved.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
}

}  // namespace
}  // namespace qel::db
