// Translation quality in process over the real route registration, a test MariaDB and the fake
// Responses API: the glossary (roles, duplicates under the case rule, history kept after a
// delete, CSV export and import with dry run and hostile files), the style of each language,
// the glossary and style in what the model receives (and nothing more without them), the flags
// of job drafts with the list's filter and the approval of the unflagged, and the checks of
// stored and proposed texts.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "api/catalogue_routes.hpp"
#include "api/request_locals.hpp"
#include "api/routes.hpp"
#include "core/text.hpp"
#include "support/endpoint_services.hpp"
#include "support/fake_openai.hpp"
#include "support/http_call.hpp"
#include "support/test_db.hpp"

namespace qel::api {
namespace {

namespace json = boost::json;
using test::CallRouter;
using test::FakeOpenAI;
using test::Header;
using test::JsonBody;
using test::Req;
using namespace std::chrono_literals;

// Shop 1, source language 1, target language 2: the glossary most tests work on. The same three
// numbers, in this order, make up the export's file name, glossary-1-1-2.csv.
constexpr const char* kPair = "productShopID=1&sourceLangID=1&targetLangID=2";
// The sentence that follows the language in the prompt, compared word for word. It starts with a
// space because it is joined straight onto "Translate to en".
constexpr const char* kRule =
    " without changing the html structure. You must only translate text visible on website.";

// Runs the real handlers in this process: send() and import() build a request, call() adds the
// identity headers, and CallRouter passes it through the router that start() has filled. Model
// calls end at fake_, whose last input the prompt tests read back. Each test begins with empty
// glossary, style, job and draft tables and with two source rows, 910 and 911.
class QualityEndpointsTest : public qel::testing::SeededDbTest {
 protected:
  // The order matters: the tables are emptied before rows 910 and 911 go in, and the environment
  // is set before start() builds the services.
  void SetUp() override {
    qel::testing::SeededDbTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here before the database is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // The tests count rows over whole tables, so leftovers of an earlier test would change their
    // results. Product texts are removed from id 900 up only, which is the range these tests write
    // in; the seeded products below it stay.
    ASSERT_TRUE(
        db().exec("DELETE FROM qel_translation_job_items; DELETE FROM qel_translation_jobs; "
                  "DELETE FROM qel_translation_drafts; DELETE FROM qel_product_text_basis; "
                  "DELETE FROM qel_product_history; DELETE FROM qel_glossary_terms; "
                  "DELETE FROM qel_glossary_history; DELETE FROM qel_language_styles; "
                  "DELETE FROM ps_product_lang WHERE id_product >= 900"));
    // Only the source language is written. 910 has what the checks look for, "Kubek", "Lego" and
    // the number 300; 911 has none of them, so it serves as the product without flags.
    addRow(910, 1, "Kubek Lego 910", "<p>Kubek na 300 ml</p>");
    addRow(911, 1, "Talerz 911", "<p>Talerz</p>");
    // These variables belong to the whole test process, not to the fixture, so TearDown has to
    // unset each one again. The last argument, 1, replaces a value that is already set.
    setenv("OPENAI_API_KEY", FakeOpenAI::kAPIKey, 1);
    setenv("OPENAI_BASE_URL", fake_.baseURL().c_str(), 1);
    setenv("PRODUCT_SEARCH_SYNC_INTERVAL", "0", 1);
    start();
  }
  // The router goes first because its middleware and handlers were made from the services in env_.
  // This also runs after a skipped SetUp, when both pointers are still null and reset() does
  // nothing.
  void TearDown() override {
    router_.reset();
    env_.reset();
    for (const char* key : {"OPENAI_API_KEY", "OPENAI_BASE_URL", "PRODUCT_SEARCH_SYNC_INTERVAL"}) {
      unsetenv(key);
    }
  }

  // The placeholders follow the column order, so description is bound before name, the reverse of
  // the parameters. The other texts are the same for every row, so two rows differ only in what a
  // test passes. `usage` needs its backticks because it is a reserved word in SQL.
  void addRow(int id, int lang, const std::string& name, const std::string& description) {
    ASSERT_TRUE(db().pool().exec(
        "INSERT INTO ps_product_lang (id_product, id_shop, id_lang, description, "
        "description_short, link_rewrite, meta_description, meta_keywords, meta_title, name, "
        "available_now, available_later, delivery_in_stock, delivery_out_stock, `usage`) VALUES "
        "(?, 1, ?, ?, '<p>short</p>', 'mug', 'meta', '', 'title', ?, 'now', 'later', '', '', "
        "'<p>use</p>')",
        {static_cast<std::int64_t>(id), static_cast<std::int64_t>(lang), description, name}));
  }

  void start() {
    env_ = std::make_unique<test::EndpointServices>(cfg_, db().pool());
    ASSERT_TRUE(env_->langs().LoadTranslations());
    router_ = std::make_unique<http::Router>();
    router_->use(LanguageMiddleware(env_->services()));
    http::Group restricted = router_->group("/api/v1/restricted");
    restricted.use([](http::Context& c) -> Task<Result<void>> {
      // The identity comes from two test headers instead of a token. A user without a role header
      // counts as an editor. The id must be a number, since std::stoull throws on anything else.
      if (std::string_view u = c.header("X-Test-User"); !u.empty()) {
        Locals(c).userID = std::stoull(std::string(u));
        std::string role(c.header("X-Test-Role"));
        Locals(c).user =
            model::UserSession{.UserID = *Locals(c).userID, .Role = role.empty() ? "editor" : role};
      }
      co_return co_await c.next();
    });
    http::Group pd = restricted.group("/product-description");
    auto products = ProductDescriptionHandlerRoutes(pd, env_->services());
    CatalogueRoutes(restricted, env_->services(), products);
  }

  // An empty role means not signed in: neither identity header is sent, whatever `user` says.
  // English is requested because the tests compare error messages and flag details as text.
  http::Response call(Req r, const std::string& role = "admin", const std::string& user = "1") {
    r.header("Accept-Language", "en");
    if (!role.empty()) r.header("X-Test-User", user).header("X-Test-Role", role);
    return CallRouter(*router_, r);
  }
  // The target is given without the /api/v1/restricted prefix. An empty body sends no JSON at all,
  // which is what the GET and DELETE calls rely on.
  http::Response send(const std::string& method, const std::string& target,
                      const std::string& body = "", const std::string& role = "admin") {
    Req r(method, "/api/v1/restricted" + target);
    if (!body.empty()) r.json(body);
    return call(r, role);
  }
  // Uses EXPECT because an ASSERT cannot be used in a function that returns a value; a wrong
  // status is recorded with the body and the test goes on. An empty body, as after a 204, gives a
  // null value instead of a parse error.
  json::value ok(const http::Response& res, int status = 200) {
    EXPECT_EQ(res.status, status) << res.body;
    return res.body.empty() ? json::value() : JsonBody(res);
  }
  // Creates a term as an administrator in the kPair glossary and returns its id, which the PATCH,
  // DELETE and history calls need.
  std::uint64_t addTerm(const std::string& body) {
    auto v = ok(send("POST", std::string("/glossary?") + kPair, body), 201);
    return v.at("id").to_number<std::uint64_t>();
  }
  // Sends the file as the raw request body with a CSV content type, so it cannot go through
  // send(), which makes every body JSON.
  http::Response import(const std::string& csv, bool dryRun, const std::string& role = "admin") {
    Req r("POST", std::string("/api/v1/restricted/glossary/import?") + kPair +
                      "&dryRun=" + (dryRun ? "true" : "false"));
    r.body(csv, "text/csv; charset=utf-8");
    return call(r, role);
  }
  // A query that yields no row gives 999, so a broken query cannot pass for the expected 0.
  std::uint64_t count(const std::string& sql) {
    auto row = db().pool().queryOne(sql);
    return row ? row->u64(0) : 999;
  }
  // Polls every 20 ms for at most 60 seconds, and each poll also expects a 200. On a timeout the
  // failure is recorded and the job as last read is returned, so the caller carries on with a job
  // in another state.
  json::value waitForJob(std::uint64_t id, const std::string& state) {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    json::value job;
    while (std::chrono::steady_clock::now() < deadline) {
      job = ok(send("GET", "/translation-job?id=" + std::to_string(id)));
      if (job.at("state").as_string() == state) return job;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "job " << id << " never reached " << state;
    return job;
  }
  // `productIDs` is the text of a JSON array, such as "[910, 911]", and is put into the body
  // unquoted. The 202 only says that the job was accepted, so the wait for "done" is needed before
  // a test reads drafts or the model's last input.
  std::uint64_t runJob(const std::string& productIDs) {
    auto res = send("POST", "/translation-jobs",
                    R"({"productShopID": 1, "sourceLangID": 1, "targetLangIDs": [2], "state": "all",
                        "productIDs": )" +
                        productIDs + "}");
    std::uint64_t id = ok(res, 202).at("id").to_number<std::uint64_t>();
    waitForJob(id, "done");
    return id;
  }
  // `filter` is appended to the query as it is, so it must be empty or begin with "&". The ids
  // come back in the order of the server's list.
  std::vector<std::uint64_t> draftProducts(const std::string& filter) {
    json::value v = ok(send("GET", "/drafts?productShopID=1&targetLangID=2" + filter));
    std::vector<std::uint64_t> out;
    for (const auto& d : v.at("drafts").as_array()) {
      out.push_back(d.at("product_id").to_number<std::uint64_t>());
    }
    return out;
  }

  // Members are destroyed in reverse order, so the fake model, declared first, outlives the
  // services that were given its address, and the router goes before the services.
  FakeOpenAI fake_;
  config::Config cfg_;
  std::unique_ptr<test::EndpointServices> env_;
  std::unique_ptr<http::Router> router_;
};

// Follows two terms that differ only in case, "Apple" and "apple", through roles, duplicates,
// validation, search and deletion. The later steps use the ids and texts left by the earlier ones,
// so their order matters.
TEST_F(QualityEndpointsTest, GlossaryTermsByRoleWithTheirHistoryKeptAfterADelete) {
  std::uint64_t apple = addTerm(
      R"({"source": "Apple", "target": "", "kind": "keep", "case_sensitive": true, "note": "brand"})");
  json::value list = ok(send("GET", std::string("/glossary?") + kPair, "", "editor"));
  ASSERT_EQ(list.at("terms").as_array().size(), 1u);
  const json::value& term = list.at("terms").as_array()[0];
  EXPECT_EQ(term.at("target").as_string(), "Apple");  // a kept term's target is its source
  EXPECT_EQ(term.at("product_shop_id").to_number<int>(), 1);
  EXPECT_EQ(term.at("updated_by").to_number<int>(), 1);

  // Editors read, only administrators change.
  for (auto [method, target] : std::initializer_list<std::pair<std::string, std::string>>{
           {"POST", std::string("/glossary?") + kPair},
           {"PATCH", "/glossary/term?id=" + std::to_string(apple)},
           {"DELETE", "/glossary/term?id=" + std::to_string(apple)}}) {
    auto res = send(method, target, R"({"source": "x", "target": "y"})", "editor");
    EXPECT_EQ(res.status, 403) << method << " " << target;
  }
  // The role "user" may not even read the glossary. The next call passes no role, so it has no
  // identity at all and gets 401 instead of 403.
  EXPECT_EQ(send("GET", std::string("/glossary?") + kPair, "", "user").status, 403);
  EXPECT_EQ(call(Req("GET", std::string("/api/v1/restricted/glossary?") + kPair), "").status, 401);

  // The same source under the case rule of either term is a duplicate.
  EXPECT_EQ(send("POST", std::string("/glossary?") + kPair,
                 R"({"source": " apple ", "target": "jabłko", "case_sensitive": false})")
                .status,
            409);
  // Allowed because both terms are case sensitive and "apple" is not "Apple". The attempt before
  // it was refused because it ignored case itself, and its spaces did not make it a different
  // source.
  std::uint64_t fruit =
      addTerm(R"({"source": "apple", "target": "jabłko", "case_sensitive": true})");
  // Another pair is another glossary.
  EXPECT_EQ(send("POST", "/glossary?productShopID=1&sourceLangID=2&targetLangID=1",
                 R"({"source": "Apple", "target": "Apple"})")
                .status,
            201);
  // In turn: an empty source, an empty target for a term to translate, a line break in the source,
  // an unknown kind, a string where a boolean belongs, and an unknown key.
  for (const char* bad :
       {R"({"source": "", "target": "x"})", R"({"source": "x", "target": ""})",
        R"({"source": "a\nb", "target": "x"})", R"({"source": "x", "kind": "never"})",
        R"({"source": "x", "target": "y", "case_sensitive": "yes"})",
        R"({"source": "x", "target": "y", "colour": "red"})"}) {
    EXPECT_EQ(send("POST", std::string("/glossary?") + kPair, bad).status, 400) << bad;
  }
  std::string tooLong(201, 'x');
  EXPECT_EQ(send("POST", std::string("/glossary?") + kPair,
                 R"({"source": ")" + tooLong + R"(", "target": "y"})")
                .status,
            400);

  // The raw string needs its own delimiter x: the text contains a closing bracket followed by a
  // quote, which would end a plain raw string in the middle.
  json::value changed = ok(send("PATCH", "/glossary/term?id=" + std::to_string(fruit),
                                R"x({"target": "jabłko (owoc)", "note": "the fruit"})x"));
  EXPECT_EQ(changed.at("target").as_string(), "jabłko (owoc)");
  // A rename is held to the same duplicate rule as a new term: "apple" would become a second
  // "Apple" in this glossary.
  EXPECT_EQ(
      send("PATCH", "/glossary/term?id=" + std::to_string(fruit), R"({"source": "Apple"})").status,
      409);
  // The word stands only in the note, "the fruit", and in the other case, so this shows that the
  // search covers notes and ignores case.
  json::value found = ok(send("GET", std::string("/glossary?") + kPair + "&q=FRUIT", "", "editor"));
  ASSERT_EQ(found.at("terms").as_array().size(), 1u);
  EXPECT_EQ(found.at("terms").as_array()[0].at("id").to_number<std::uint64_t>(), fruit);
  EXPECT_TRUE(ok(send("GET", std::string("/glossary?") + kPair + "&q=%25"))
                  .at("terms")
                  .as_array()
                  .empty());  // % is a character, not a wildcard

  ok(send("DELETE", "/glossary/term?id=" + std::to_string(fruit)), 204);
  EXPECT_EQ(send("DELETE", "/glossary/term?id=" + std::to_string(fruit)).status, 404);
  json::value history =
      ok(send("GET", "/glossary/term/history?id=" + std::to_string(fruit), "", "editor"));
  // Newest first. The three entries are the creation, the one accepted change and the deletion;
  // the rename refused with 409 left none.
  const json::array& entries = history.at("entries").as_array();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].at("action").as_string(), "deleted");
  EXPECT_TRUE(entries[0].at("after").is_null());
  EXPECT_EQ(entries[0].at("before").at("target").as_string(), "jabłko (owoc)");
  EXPECT_EQ(entries[1].at("action").as_string(), "updated");
  EXPECT_EQ(entries[1].at("before").at("target").as_string(), "jabłko");
  EXPECT_EQ(entries[2].at("action").as_string(), "created");
  EXPECT_TRUE(entries[2].at("before").is_null());
  // An id that never existed is a 404, so the history of a deleted term can be told from no
  // history at all.
  EXPECT_EQ(send("GET", "/glossary/term/history?id=999999").status, 404);
}

TEST_F(QualityEndpointsTest, GlossaryCsvExportAndImportWithADryRun) {
  // The comma and the quotes force the export to quote these fields. Case sensitivity is left out
  // here and comes back as true in the export, which shows the default.
  addTerm(
      R"({"source": "Apple, Inc.", "target": "Apple, Inc.", "kind": "keep", "note": "say \"hi\""})");
  addTerm(R"({"source": "kubek", "target": "mug", "case_sensitive": false})");
  auto exported = send("GET", std::string("/glossary/export?") + kPair, "", "editor");
  ASSERT_EQ(exported.status, 200);
  EXPECT_EQ(Header(exported, "Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(Header(exported, "Content-Disposition"), "attachment; filename=\"glossary-1-1-2.csv\"");
  // Lines end in CRLF. A field with a comma or a quote is quoted and its inner quotes are doubled,
  // while a plain one such as kubek stays bare. The empty note leaves a trailing comma.
  EXPECT_EQ(exported.body,
            "source,target,kind,case_sensitive,note\r\n"
            "\"Apple, Inc.\",\"Apple, Inc.\",keep,true,\"say \"\"hi\"\"\"\r\n"
            "kubek,mug,translate,false,\r\n");

  // A file that changes one term, keeps one and adds one: the dry run reports, writes nothing.
  json::value dry =
      ok(import("source,target,kind,case_sensitive,note\n"
                "KUBEK,cup,translate,false,\n"
                "\"Apple, Inc.\",\"Apple, Inc.\",keep,true,\"say \"\"hi\"\"\"\n"
                "talerz,plate,,false,\n",
                true));
  EXPECT_TRUE(dry.at("dry_run").as_bool());
  ASSERT_EQ(dry.at("added").as_array().size(), 1u);
  EXPECT_EQ(dry.at("added").as_array()[0].at("source").as_string(), "talerz");
  // KUBEK is reported as a change of kubek, not as a new term, because the stored term ignores
  // case.
  ASSERT_EQ(dry.at("updated").as_array().size(), 1u);
  EXPECT_EQ(dry.at("updated").as_array()[0].at("before").at("target").as_string(), "mug");
  EXPECT_EQ(dry.at("updated").as_array()[0].at("after").at("target").as_string(), "cup");
  EXPECT_EQ(dry.at("unchanged").to_number<int>(), 1);
  EXPECT_TRUE(dry.at("errors").as_array().empty());
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM qel_glossary_terms WHERE target = 'cup' OR source = 'talerz'"),
      0u);

  // Any line in error: nothing is written, each error names its line in the request's language.
  json::value refused = ok(import("source,target\nlyżka,spoon\nwidelec,\n\"open,x\n", false));
  EXPECT_FALSE(refused.at("dry_run").as_bool());
  ASSERT_EQ(refused.at("errors").as_array().size(), 1u);
  EXPECT_EQ(refused.at("errors").as_array()[0].at("line").to_number<int>(), 4);
  EXPECT_EQ(refused.at("errors").as_array()[0].at("message").as_string(),
            "The file is not valid CSV here (a quote out of place or never closed, or a field too "
            "long).");
  json::value rowErrors = ok(import("source,target\nlyżka,spoon\nwidelec,\nlyżka,fork\n", false));
  ASSERT_EQ(rowErrors.at("errors").as_array().size(), 2u);
  EXPECT_EQ(rowErrors.at("errors").as_array()[0].at("line").to_number<int>(), 3);
  // Still the two terms from the start: the valid łyżka row was not written either.
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_glossary_terms"), 2u);

  json::value done = ok(
      import("source,target,kind,case_sensitive\nKUBEK,cup,translate,false\ntalerz,plate,,false\n",
             false));
  EXPECT_TRUE(done.at("errors").as_array().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_glossary_terms"), 3u);  // "Apple, Inc." stays
  // Matched under its case rule; the source is then as the file writes it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_glossary_terms WHERE source = 'KUBEK' AND "
                  "target = 'cup'"),
            1u);
  // The changed term and the new one each leave an entry with the same action, "imported".
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_glossary_history WHERE action = 'imported'"), 2u);

  // Hostile files and callers.
  EXPECT_EQ(import("source,target\na,b\n", false, "editor").status, 403);
  // One byte more than 1 MiB, or 1,048,577 bytes. The size is refused even for a dry run.
  EXPECT_EQ(import(std::string((1 << 20) + 1, 'a'), true).status, 413);
  std::string manyLines = "source,target\n";
  for (int i = 0; i < 2100; ++i) manyLines += "t" + std::to_string(i) + ",x\n";
  json::value tooMany = ok(import(manyLines, true));
  ASSERT_EQ(tooMany.at("errors").as_array().size(), 1u);
  EXPECT_EQ(tooMany.at("errors").as_array()[0].at("line").to_number<int>(), 2002);
  Req json("POST", std::string("/api/v1/restricted/glossary/import?") + kPair);
  json.json(R"({"source": "a"})");
  EXPECT_EQ(call(json).status, 400);
  // The byte C3 opens a two-byte UTF-8 character and "(" cannot continue it. Such text gets an
  // ordinary answer, not a server error.
  EXPECT_EQ(import("source,target\n\xC3(,x\n", true).status, 200);
}

TEST_F(QualityEndpointsTest, AStylePerLanguageSetByAdministrators) {
  // Unlike the glossary, styles may be read by the role "user". Languages without a style are
  // listed too, with a null formality and an empty note.
  json::value styles = ok(send("GET", "/language-styles", "", "user"));
  // The checks in the loop would also pass on an empty list, so this makes sure that language 2
  // was really in it.
  bool sawEnglish = false;
  for (const auto& s : styles.at("styles").as_array()) {
    EXPECT_TRUE(s.at("formality").is_null());
    EXPECT_EQ(s.at("note").as_string(), "");
    sawEnglish = sawEnglish || s.at("lang_id").to_number<int>() == 2;
  }
  EXPECT_TRUE(sawEnglish);
  EXPECT_EQ(send("PUT", "/language-style?langID=2", R"({"formality": "formal"})", "editor").status,
            403);
  json::value set = ok(send("PUT", "/language-style?langID=2",
                            R"({"formality": "formal", "note": "Address the customer as you."})"));
  EXPECT_EQ(set.at("formality").as_string(), "formal");
  // An empty formality is refused, while null is accepted further down as the way to clear it. The
  // other bodies have a note of the wrong type, a note with a line break and an unknown key.
  for (const char* bad : {R"({"formality": "polite"})", R"({"formality": ""})", R"({"note": 5})",
                          R"({"note": "two\nlines"})", R"({"tone": "warm"})"}) {
    EXPECT_EQ(send("PUT", "/language-style?langID=2", bad).status, 400) << bad;
  }
  EXPECT_EQ(send("PUT", "/language-style?langID=2", "{\"note\": \"" + std::string(501, 'x') + "\"}")
                .status,
            400);
  EXPECT_EQ(send("PUT", "/language-style?langID=999", R"({"formality": null})").status, 404);
  ok(send("PUT", "/language-style?langID=2", R"({"formality": null, "note": null})"));
  json::value unset = ok(send("GET", "/language-styles"));
  for (const auto& s : unset.at("styles").as_array()) EXPECT_TRUE(s.at("formality").is_null());
}

TEST_F(QualityEndpointsTest, TheModelReceivesTheTermsThatOccurAndTheStyleAndNothingWithout) {
  const std::string translate =
      "/product-description/translate-product-description?productID=910&"
      "productShopID=1&productFromLangID=1&productToLangID=2";
  // Without a guide the rule is followed directly by the three line breaks that open the texts, so
  // this start leaves no room for a glossary or style heading.
  std::string plainStart = std::string("Translate to en") + kRule +
                           "\n\n\n<translation_of_product_description><p>Kubek na 300 ml</p>";
  // A term that does not occur as a word (only inside "Kubek") changes nothing.
  addTerm(R"({"source": "Kub", "target": "Cub", "case_sensitive": false})");
  ok(send("GET", translate, "", "editor"));
  // Kept in a variable because the next translation replaces the fake's last input, and the two
  // prompts are compared below.
  std::string plain = fake_.lastInput();
  EXPECT_TRUE(plain.starts_with(plainStart)) << plain.substr(0, 200);

  addTerm(R"({"source": "Kubek", "target": "Mug"})");
  addTerm(R"({"source": "Lego", "kind": "keep", "note": "brand"})");
  ok(send("PUT", "/language-style?langID=2", R"({"formality": "formal", "note": "No slang."})"));
  json::value translated = ok(send("GET", translate, "", "editor"));
  std::string guided = fake_.lastInput();
  // The guide stands between the rule and the texts: the terms first, with a term's note in
  // brackets, then the style, with the formality before its note. The term "Kub" is stored as well
  // but must not appear.
  EXPECT_TRUE(guided.starts_with(std::string("Translate to en") + kRule +
                                 "\n\nGlossary: wherever a source term below occurs, follow its "
                                 "rule.\n- translate \"Kubek\" as \"Mug\"\n- keep \"Lego\" exactly "
                                 "as written (brand)\n\nStyle: use the formal form of address. No "
                                 "slang.\n\n\n<translation_of_product_description>"))
      << guided.substr(0, 400);
  // The texts part of the prompt is the same as without a guide.
  EXPECT_EQ(guided.substr(guided.find("\n\n\n")), plain.substr(plain.find("\n\n\n")));

  // A job's model calls carry them too.
  runJob("[910]");
  EXPECT_NE(fake_.lastInput().find("- keep \"Lego\" exactly as written (brand)"),
            std::string::npos);
  EXPECT_NE(fake_.lastInput().find("Style: use the formal form of address."), std::string::npos);
}

TEST_F(QualityEndpointsTest, DraftsCarryTheirFlagsTheListFiltersAndBulkApprovalLeavesFlagged) {
  addTerm(R"({"source": "Kubek", "target": "Mug"})");
  // The echo model keeps "Kubek" in 910's texts: the glossary flags them; 911 is clean.
  std::uint64_t job = runJob("[910, 911]");
  json::value drafts = ok(send("GET", "/drafts?productShopID=1&targetLangID=2&flag=glossary"));
  ASSERT_EQ(drafts.at("drafts").as_array().size(), 1u);
  // A reference into `drafts`, which therefore has to stay unchanged while the draft's id and
  // flags are used below.
  const json::value& flagged = drafts.at("drafts").as_array()[0];
  EXPECT_EQ(flagged.at("product_id").to_number<int>(), 910);
  EXPECT_TRUE(flagged.at("flagged").as_bool());
  // Set only when the name itself is flagged; the loop alone would pass if just other fields had
  // flags.
  bool nameFlag = false;
  for (const auto& f : flagged.at("flags").as_array()) {
    EXPECT_EQ(f.at("check").as_string(), "glossary");
    if (f.at("field").as_string() == "name") {
      nameFlag = true;
      EXPECT_EQ(f.at("detail").as_string(), "\"Kubek\" must be translated as \"Mug\"");
      // Stored with the draft and read back with the reason and its values.
      EXPECT_EQ(f.at("reason").as_string(), "term_not_translated");
      EXPECT_EQ(f.at("values"), (json::object{{"term", "Kubek"}, {"target", "Mug"}}));
    }
  }
  EXPECT_TRUE(nameFlag);
  // The three filters split the two drafts: "any" gives 910, "none" gives 911, and a check that
  // found nothing gives an empty list. An unknown name is a 400, not an empty list.
  EXPECT_EQ(draftProducts("&flag=any"), std::vector<std::uint64_t>{910});
  EXPECT_EQ(draftProducts("&flag=none"), std::vector<std::uint64_t>{911});
  EXPECT_TRUE(draftProducts("&flag=numbers").empty());
  EXPECT_EQ(send("GET", "/drafts?productShopID=1&flag=nonsense").status, 400);
  std::uint64_t draftID = flagged.at("id").to_number<std::uint64_t>();
  json::value view = ok(send("GET", "/draft?id=" + std::to_string(draftID)));
  EXPECT_EQ(view.at("draft").at("flags"), flagged.at("flags"));

  // Approves the job's drafts without flags, here only 911. An approved draft leaves the list, so
  // 910 is the one that remains.
  auto bulk = ok(send("POST", "/drafts/approve",
                      R"({"jobID": )" + std::to_string(job) + R"(, "unflagged": true})"));
  EXPECT_EQ(bulk.at("approved").as_array().size(), 1u);
  EXPECT_EQ(draftProducts(""), std::vector<std::uint64_t>{910});

  // The reviewer mends the texts the model got wrong and approves.
  ok(send("POST", "/draft/approve?id=" + std::to_string(draftID),
          R"({"name": "Mug Lego 910", "description": "<p>Mug of 300 ml</p>"})"));
  EXPECT_TRUE(draftProducts("").empty());
  // Product 910 had no row in language 2 before, so the approval itself wrote this one, with the
  // reviewer's name and not the model's.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ps_product_lang WHERE id_product = 910 AND id_lang = 2 "
                  "AND name = 'Mug Lego 910'"),
            1u);
  // The stored row's checks no longer flag the mended fields.
  json::value stored = ok(send("GET",
                               "/product-description/checks?productID=910&productShopID=1&"
                               "productLangID=2&sourceLangID=1",
                               "", "editor"));
  for (const auto& f : stored.at("flags").as_array()) {
    EXPECT_NE(f.at("field").as_string(), "name") << json::serialize(f);
    EXPECT_NE(f.at("field").as_string(), "description") << json::serialize(f);
  }
}

TEST_F(QualityEndpointsTest, DraftsMadeBeforeFlagsGetThemWhenFirstRead) {
  // As a draft stood before it carried flags: flags NULL, flagged from the markup alone.
  ASSERT_TRUE(db().exec(
      "INSERT INTO qel_translation_drafts (job_id, id_product, id_shop, id_lang, source_lang, "
      "source_digest, texts, target_tag, flagged, state, created_by, created_at) VALUES (NULL, "
      "910, 1, 2, 1, 'x', '{\"description\": \"<p>Mug of 30 ml</p>\", \"name\": \"Mug\"}', "
      "NULL, 0, 'pending', 1, NOW(3))"));
  // The stored row says flagged = 0, so a filter applied before the flags were worked out would
  // list it here. The source says 300 and the draft 30, so it belongs under "numbers".
  EXPECT_EQ(draftProducts("&flag=none"), std::vector<std::uint64_t>{});
  json::value drafts = ok(send("GET", "/drafts?productShopID=1&flag=numbers"));
  ASSERT_EQ(drafts.at("drafts").as_array().size(), 1u);
  EXPECT_TRUE(drafts.at("drafts").as_array()[0].at("flagged").as_bool());
  // The flags worked out on reading are also stored, so the draft no longer has NULL.
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_translation_drafts WHERE flags IS NULL"), 0u);
  // Flags stored before they had reasons read with none, for the screen's title alone.
  ASSERT_TRUE(
      db().exec("UPDATE qel_translation_drafts SET flags = '[{\"check\": \"numbers\", \"field\": "
                "\"description\", \"detail\": \"source 300; translation 30\"}]'"));
  json::value old = ok(send("GET", "/drafts?productShopID=1&flag=numbers"));
  ASSERT_EQ(old.at("drafts").as_array().size(), 1u);
  EXPECT_EQ(old.at("drafts").as_array()[0].at("flags"),
            json::parse(R"([{"check": "numbers", "field": "description", "detail": )"
                        R"("source 300; translation 30", "reason": "", "values": {}}])"));
  // A stored value changed by hand into nonsense reads as no flags, never as a failure.
  ASSERT_TRUE(db().exec("UPDATE qel_translation_drafts SET flags = '{\"x\": [1'"));
  // The draft itself must still be listed when its flags cannot be parsed.
  EXPECT_EQ(ok(send("GET", "/drafts?productShopID=1")).at("drafts").as_array().size(), 1u);
}

TEST_F(QualityEndpointsTest, ChecksOfStoredAndProposedTexts) {
  // Differs from the source in the number, 30 instead of 300. With no glossary terms stored, that
  // is the only flag expected.
  addRow(910, 2, "Mug Lego 910", "<p>Mug of 30 ml</p>");
  const std::string ids = "productID=910&productShopID=1&productLangID=2&sourceLangID=1";
  json::value stored = ok(send("GET", "/product-description/checks?" + ids, "", "editor"));
  ASSERT_EQ(stored.at("flags").as_array().size(), 1u);
  EXPECT_EQ(stored.at("flags").as_array()[0].at("check").as_string(), "numbers");
  EXPECT_EQ(stored.at("flags").as_array()[0].at("detail").as_string(),
            "source 300; translation 30");

  // The form's texts over the stored ones; nothing is saved.
  json::value proposed = ok(send(
      "POST", "/product-description/checks?" + ids,
      R"({"description": "<p>Mug of 300 ml</p>", "meta_title": ")" + std::string(61, 'M') + "\"}",
      "editor"));
  // The proposed description has the right number, so the numbers flag is gone, and the title of
  // 61 characters brings the length flag. Fields the form leaves out keep their stored texts.
  ASSERT_EQ(proposed.at("flags").as_array().size(), 1u);
  EXPECT_EQ(proposed.at("flags").as_array()[0].at("check").as_string(), "length");
  EXPECT_EQ(proposed.at("flags").as_array()[0].at("field").as_string(), "meta_title");
  EXPECT_EQ(count("SELECT COUNT(*) FROM ps_product_lang WHERE id_product = 910 AND id_lang = 2 "
                  "AND description = '<p>Mug of 30 ml</p>'"),
            1u);
  // A row not written yet is checked as empty texts under the form's.
  json::value fresh = ok(send("POST",
                              "/product-description/checks?productID=911&productShopID=1&"
                              "productLangID=2&sourceLangID=1",
                              R"({"name": "Plate 911"})", "editor"));
  bool emptyDescription = false;
  for (const auto& f : fresh.at("flags").as_array()) {
    if (f.at("check").as_string() == "empty" && f.at("field").as_string() == "description") {
      emptyDescription = true;
    }
  }
  EXPECT_TRUE(emptyDescription);

  // link_rewrite is a column of the row but not a text this check accepts, so it is refused and
  // not ignored.
  EXPECT_EQ(send("POST", "/product-description/checks?" + ids, R"({"link_rewrite": "x"})").status,
            400);
  EXPECT_EQ(send("POST", "/product-description/checks?" + ids, R"({"name": 5})").status, 400);
  // The source language is left out. The check needs it to know which row to compare with.
  EXPECT_EQ(send("GET",
                 "/product-description/checks?productID=910&productShopID=1&"
                 "productLangID=2")
                .status,
            400);
  EXPECT_EQ(send("GET", "/product-description/checks?" + ids, "", "user").status, 403);
  EXPECT_EQ(send("GET",
                 "/product-description/checks?productID=999&productShopID=1&"
                 "productLangID=2&sourceLangID=1")
                .status,
            500);  // a missing row answers as its read does
}

}  // namespace
}  // namespace qel::api
