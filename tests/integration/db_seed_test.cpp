// The demo data: languages, a translation of every key the server looks up in both languages,
// the demo accounts of the three roles and product texts.
#include <crypt.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/accounts_store.hpp"
#include "core/client_errors.hpp"
#include "model/language_row.hpp"
#include "model/customer_row.hpp"
#include "support/test_db.hpp"

namespace qel::model {
namespace {

using testing::SeededDbTest;

// Reads the seeded demo data and checks that it fits what the server code relies on. Translation
// keys come from the server's own error table plus a handwritten list, and each is looked up in
// the database by component and key. The remaining tests check the two languages, whose ids the
// product check also uses, then the demo accounts and the product texts. Nothing here writes, so
// the tests do not depend on each other's order.
class SeedTest : public SeededDbTest {};

// Keys in kClientErrors are covered without editing this function; any other key the server looks
// up must be added to the list by hand.
std::vector<std::string> serverKeys() {
  std::vector<std::string> keys;
  for (const ErrorValue* v : kClientErrors) keys.emplace_back(v->key);
  keys.emplace_back(kInternalServerErrorKey);
  for (const char* k :
       {"auth.auth_logged_out_successfully", "auth.auth_registration_successful",
        "auth.auth_if_account_exists", "auth.auth_password_reset_successfully",
        "email.email_verification_subject", "email.email_verification_title",
        "email.email_greeting", "email.email_verification_message1", "email.email_verify_button",
        "email.email_or_copy", "email.email_verification_note", "email.email_ignore",
        "email.email_footer", "email.email_password_reset_subject",
        "email.email_password_reset_title", "email.email_password_reset_message1",
        "email.email_reset_button", "email.email_warning_title",
        "email.email_password_reset_warning", "email.email_ignore_reset",
        "email.email_admin_notification_title", "product_description.successfully_updated_fields",
        "message_ok", "message_nok", "translations_loaded", "translations_not_loaded",
        "langs_loaded", "langs_not_loaded"}) {
    keys.emplace_back(k);
  }
  return keys;
}

TEST_F(SeedTest, EveryServerKeyHasATextInBothLanguages) {
  for (const std::string& full : serverKeys()) {
    size_t dot = full.find('.');
    // The first dot splits component from key: "email.email_greeting" gives "email" and
    // "email_greeting". A key without a dot, such as "message_ok", belongs to "be".
    std::string component = dot == std::string::npos ? "be" : full.substr(0, dot);
    std::string key = dot == std::string::npos ? full : full.substr(dot + 1);
    auto rows = db().pool().query(
        "SELECT t.lang_id, t.data FROM qel_translations t "
        "JOIN qel_scopes s ON s.id = t.scope_id JOIN qel_components c ON c.id = t.component_id "
        "WHERE s.name = 'Backend' AND c.name = ? AND t.`key` = ? ORDER BY t.lang_id",
        {component, key});
    ASSERT_TRUE(rows) << rows.error().text();
    // Both rows are indexed below, so a wrong count must stop the test here.
    ASSERT_EQ(rows->size(), 2u) << full;
    for (const db::Row& r : *rows) {
      std::string text = r.str(1);
      EXPECT_FALSE(text.empty()) << full;
      // Texts pass through a printf-style formatter: a lone percent would be taken as a verb.
      // Messages of errors that carry a field name have exactly one %s for it.
      size_t verbs = 0;
      // Stepping by 2 skips the whole pair. In "100%% of %s" the search finds index 3, resumes at
      // 5 and finds 9, one verb in all; a step of 1 would take the second percent for a new start.
      for (size_t i = text.find('%'); i != std::string::npos; i = text.find('%', i + 2)) {
        if (text.substr(i, 2) == "%s") {
          ++verbs;
        } else {
          EXPECT_EQ(text.substr(i, 2), "%%") << full;
        }
      }
      bool namesField = full == "error.err_field_too_long" || full == "error.err_field_not_plain_text";
      EXPECT_EQ(verbs, namesField ? 1u : 0u) << full;
    }
    // Equal texts count as untranslated, so a word spelled alike in both languages would fail as
    // well.
    EXPECT_NE((*rows)[0].str(1), (*rows)[1].str(1)) << full << " is not translated";
  }
}

TEST_F(SeedTest, PolishIsTheDefaultAndEnglishTheSecondLanguage) {
  // The model's column list goes with LanguageFromRow, which reads the row built from it.
  auto rows = db().pool().query(
      fmt::format("SELECT {} FROM qel_language WHERE deleted_at IS NULL ORDER BY id",
                  kLanguageColumns));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  Language pl = LanguageFromRow((*rows)[0]);
  Language en = LanguageFromRow((*rows)[1]);
  // The ids matter as well as the order, since product texts refer to languages 1 and 2.
  EXPECT_EQ(pl.ID, 1u);
  EXPECT_EQ(pl.IsoCode, "pl");
  EXPECT_TRUE(pl.IsDefault);
  EXPECT_TRUE(pl.Active);
  EXPECT_EQ(en.ID, 2u);
  EXPECT_EQ(en.IsoCode, "en");
  EXPECT_FALSE(en.IsDefault);
  // Time{} is the clock's epoch, so this asks for a creation time that was really filled in.
  EXPECT_GT(pl.CreatedAt, Time{});
  EXPECT_FALSE(pl.UpdatedAt);
}

TEST_F(SeedTest, DemoAccountsOfEveryRoleSignInWithTheDocumentedPassword) {
  const std::pair<const char*, const char*> accounts[] = {
      {"demo@zoreziva.localhost", "admin"},
      {"editor@zoreziva.localhost", "editor"},
      {"user@zoreziva.localhost", "user"}};
  for (const auto& [email, role] : accounts) {
    SCOPED_TRACE(email);
    auto c = RunSync(auth::AccountsStore(db().pool()).FindWhere("email = ?", {std::string(email)}));
    ASSERT_TRUE(c) << c.error().text();
    EXPECT_EQ(c->Role, role);
    EXPECT_TRUE(c->IsActive);
    EXPECT_TRUE(c->EmailVerified);
    EXPECT_EQ(c->Provider, "local");
    // The prefix marks a bcrypt hash of cost 10.
    ASSERT_EQ(c->Password.rfind("$2b$10$", 0), 0u);
    // crypt_r needs its work area zeroed before the first call.
    crypt_data data{};
    // The stored hash doubles as the setting: crypt_r takes method, cost and salt from it, so the
    // right password yields the same string again.
    const char* out = crypt_r("DemoPassword1", c->Password.c_str(), &data);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out), c->Password);
  }
}

TEST_F(SeedTest, ProductTextsExistInBothLanguages) {
  auto rows = db().pool().query(
      "SELECT id_product, COUNT(*) FROM ps_product_lang WHERE id_shop = 1 AND id_lang IN (1, 2) "
      "GROUP BY id_product ORDER BY id_product");
  ASSERT_TRUE(rows);
  // Without this an empty result would pass, as the loop below would check nothing.
  ASSERT_GE(rows->size(), 2u);
  // A product with text in one language counts 1 and fails. One with no text at all forms no group
  // and goes unnoticed.
  for (const db::Row& r : *rows) EXPECT_EQ(r.i64(1), 2) << r.str(0);
}

}  // namespace
}  // namespace qel::model
