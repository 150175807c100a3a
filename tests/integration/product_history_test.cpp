// Conditional saves and the history of product texts against a real database: the tag check
// under the row lock (two racing saves with one tag: exactly one wins), one history row per
// changed field written and rolled back with the save, restore through the save path, pruning.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/client_errors.hpp"
#include "core/lane.hpp"
#include "core/task.hpp"
#include "i18n/lang_service.hpp"
#include "i18n/langs_repo.hpp"
#include "product/product_description_service.hpp"
#include "product/product_history.hpp"
#include "product/texts_tag.hpp"
#include "support/product_texts_test.hpp"

namespace qel::product {
namespace {

using Updates = std::map<std::string, std::string>;

// Drives the product text service against real tables: a test reads the current tag, turns it into
// a precondition with ifTag, hands that to a save or restore, and then looks at the stored texts
// and at the history the call left. Most tests work on product 10, whose texts start as "Old",
// "Title" and "<p>old</p>". prepareTables empties the history, so the entry counts the tests
// expect are absolute. The first argument of a save or restore is the account that the history
// entry records.
class ProductHistoryTest : public qel::testing::ProductTextsTest {
 protected:
  void prepareTables() override {
    // The trigger goes too: if a run ended before the rollback test dropped it, later saves that
    // change a name would fail.
    ASSERT_TRUE(db().exec(
        "DELETE FROM qel_product_history; DROP TRIGGER IF EXISTS qel_test_history_fails;"));
  }

  std::string currentTag() {
    return ProductTextsTag(RunSync(service_->GetProductDescription(0, 10, 1, 1)).value());
  }
  // The tag is captured by value, so the precondition stays valid after the caller's string is
  // gone. It accepts only an exact match, quotes included.
  static Precondition ifTag(std::string tag) {
    return [tag](std::string_view current) { return current == tag; };
  }
  // Entries come newest first, which the tests rely on when they index the result. The default
  // limit is far above the number of entries a test here creates.
  std::vector<HistoryEntry> history(std::uint64_t limit = 100) {
    return RunSync(ReadHistory(db().pool(), {10, 1, 1}, std::nullopt, limit)).value().entries;
  }
  std::uint64_t count(const std::string& sql) {
    auto row = db().pool().queryOne(sql);
    // A failed query gives 999, so a test that expects 0 rows cannot pass because of the failure.
    return row ? row->u64(0) : 999;
  }

};

TEST_F(ProductHistoryTest, TheTagFollowsTheWritableTextsOnly) {
  std::string before = currentTag();
  EXPECT_EQ(before.size(), 34u);
  EXPECT_EQ(before.front(), '"');
  // Neither column counts towards the tag, so a change to them elsewhere does not make an editor's
  // tag stale.
  ASSERT_TRUE(db().exec("UPDATE ps_product_lang SET link_rewrite = 'other', meta_keywords = 'x'"));
  EXPECT_EQ(currentTag(), before);
  ASSERT_TRUE(RunSync(service_->SaveProductDescription(5, 10, 1, 1, {{"meta_title", "New"}})));
  EXPECT_NE(currentTag(), before);
  // The framing keeps field boundaries: moving text from one field to the next changes the tag.
  model::ProductDescription a, b;
  // Joined without framing, both products would give "ab": once from Name alone, once from "a" in
  // Name and "b" in AvailableNow.
  a.Name = "ab";
  b.Name = "a";
  b.AvailableNow = "b";
  EXPECT_NE(ProductTextsTag(a), ProductTextsTag(b));
}

TEST_F(ProductHistoryTest, ASaveUnderAStaleTagWritesNothingAndAnswersTheCurrentTexts) {
  std::string tag = currentTag();
  auto first =
      RunSync(service_->SaveProductDescription(5, 10, 1, 1, {{"name", "First"}}, ifTag(tag)));
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->saved);
  EXPECT_EQ(first->tag, currentTag());
  // The first save has already made this tag stale. A refusal is a successful result with saved
  // false, not an error, and it carries the stored texts and their tag so that the caller can go
  // on from them.
  auto second =
      RunSync(service_->SaveProductDescription(6, 10, 1, 1, {{"name", "Second"}}, ifTag(tag)));
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->saved);
  ASSERT_TRUE(second->current);
  EXPECT_EQ(second->current->Name, "First");
  EXPECT_EQ(second->tag, first->tag);
  EXPECT_EQ(history().size(), 1u);
}

TEST_F(ProductHistoryTest, AConditionalSaveNeverCreatesAMissingRow) {
  // The precondition accepts any tag, so the refusal can come only from the missing row. With no
  // row there are no current texts to return either.
  auto res = RunSync(service_->SaveProductDescription(5, 77, 1, 1, {{"name", "x"}},
                                                      [](std::string_view) { return true; }));
  ASSERT_TRUE(res);
  EXPECT_FALSE(res->saved);
  EXPECT_FALSE(res->current);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ps_product_lang WHERE id_product = 77"), 0u);
}

// Both read the same tag and save different texts at once: the row lock makes the second one
// see the first one's texts, so exactly one succeeds, every round.
TEST_F(ProductHistoryTest, TwoSavesRacingWithOneTagExactlyOneSucceeds) {
  for (int round = 0; round < 10; ++round) {
    // Read anew each round, because the previous round's winner changed the texts and with them
    // the tag.
    std::string tag = currentTag();
    // Holds both threads until each has arrived; otherwise one save could be over before the other
    // began, and nothing would race.
    std::latch start(2);
    std::atomic<int> saved{0}, refused{0}, failed{0};
    std::vector<std::thread> savers;
    for (int i = 0; i < 2; ++i) {
      savers.emplace_back([&, i] {
        start.arrive_and_wait();
        // Differs by round and thread, such as "round 3 by 1", so the winner's save is a real
        // change: it alters the tag and adds a history entry.
        std::string text = "round " + std::to_string(round) + " by " + std::to_string(i);
        auto res = RunSync(
            service_->SaveProductDescription(5 + i, 10, 1, 1, {{"name", text}}, ifTag(tag)));
        // An error is counted apart from a refusal, so a loser that ended in a database error
        // would fail the test and not pass as refused.
        if (!res) {
          ++failed;
        } else if (res->saved) {
          ++saved;
        } else {
          ++refused;
        }
      });
    }
    for (auto& t : savers) t.join();
    EXPECT_EQ(saved.load(), 1) << "round " << round;
    EXPECT_EQ(refused.load(), 1) << "round " << round;
    EXPECT_EQ(failed.load(), 0) << "round " << round;
  }
  // Ten rounds with one winner and one changed field each; the refused saves left no entry.
  EXPECT_EQ(history().size(), 10u);
}

TEST_F(ProductHistoryTest, EachChangedFieldIsOneEntryAndUnchangedOnesNone) {
  ASSERT_TRUE(RunSync(service_->SaveProductDescription(
      5, 10, 1, 1, {{"name", "New"}, {"meta_title", "Title"}, {"description", "<p>new</p>"}})));
  auto entries = history();
  ASSERT_EQ(entries.size(), 2u);  // meta_title kept its text
  std::map<std::string, HistoryEntry> byField;
  // Looked up by field, so the test does not depend on the order of entries written by one save.
  for (const auto& e : entries) byField[e.field] = e;
  EXPECT_EQ(byField.at("name").oldText, "Old");
  EXPECT_EQ(byField.at("name").newText, "New");
  EXPECT_EQ(byField.at("description").oldText, "<p>old</p>");
  EXPECT_EQ(byField.at("name").accountID, 5u);
  EXPECT_EQ(byField.at("name").productID, 10u);
  // The same texts again change nothing and leave no trace.
  ASSERT_TRUE(RunSync(service_->SaveProductDescription(6, 10, 1, 1, {{"name", "New"}})));
  // An empty set of updates is accepted as a save that changes nothing.
  ASSERT_TRUE(RunSync(service_->SaveProductDescription(6, 10, 1, 1, {})));
  EXPECT_EQ(history().size(), 2u);
}

TEST_F(ProductHistoryTest, PagesRunNewestFirstWithACursor) {
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(RunSync(
        service_->SaveProductDescription(5, 10, 1, 1, {{"name", "v" + std::to_string(i)}})));
  }
  // Five entries in pages of two: v4 and v3, then v2 and v1, then v0 alone. Each page's nextBefore
  // is the cursor for the next one, and the last page has none.
  auto first = RunSync(service_->GetProductHistory(5, 10, 1, 1, std::nullopt, 2)).value();
  ASSERT_EQ(first.entries.size(), 2u);
  EXPECT_TRUE(first.hasMore);
  EXPECT_EQ(first.entries[0].newText, "v4");
  EXPECT_EQ(first.entries[1].newText, "v3");
  auto second = RunSync(service_->GetProductHistory(5, 10, 1, 1, first.nextBefore, 2)).value();
  EXPECT_EQ(second.entries[0].newText, "v2");
  auto last = RunSync(service_->GetProductHistory(5, 10, 1, 1, second.nextBefore, 2)).value();
  ASSERT_EQ(last.entries.size(), 1u);
  EXPECT_EQ(last.entries[0].newText, "v0");
  EXPECT_FALSE(last.hasMore);
  EXPECT_FALSE(last.nextBefore);
  // The history belongs to the whole key: the same product with a different last part has no
  // entries.
  EXPECT_TRUE(RunSync(service_->GetProductHistory(5, 10, 1, 2, std::nullopt, 10))->entries.empty());
}

// The history row of the second changed field fails (a trigger of the test on our own table)
// after the texts were updated and the first history row went in: the whole save is undone.
TEST_F(ProductHistoryTest, HistoryIsRolledBackWithAFailedSave) {
  ASSERT_TRUE(db().exec(
      "CREATE TRIGGER qel_test_history_fails BEFORE INSERT ON qel_product_history FOR EACH ROW "
      "BEGIN IF NEW.field = 'name' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'injected'; "
      "END IF; END"));
  auto res = RunSync(
      service_->SaveProductDescription(5, 10, 1, 1, {{"name", "Lost"}, {"meta_title", "Lost"}}));
  // Dropped before the result is checked, because a failing ASSERT would return and leave the
  // trigger in place.
  ASSERT_TRUE(db().exec("DROP TRIGGER qel_test_history_fails"));
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().text().starts_with("database error: ")) << res.error().text();
  EXPECT_TRUE(history().empty());
  auto row = RunSync(service_->GetProductDescription(0, 10, 1, 1)).value();
  EXPECT_EQ(row.Name, "Old");
  // The trigger objects only to entries for name, so meta_title is back at "Title" only because
  // the whole transaction was undone.
  EXPECT_EQ(row.MetaTitle, "Title");
}

TEST_F(ProductHistoryTest, RestoreWritesTheOldTextBackAsASave) {
  ASSERT_TRUE(
      RunSync(service_->SaveProductDescription(5, 10, 1, 1, {{"description", "<p>new</p>"}})));
  ASSERT_TRUE(
      RunSync(service_->SaveProductDescription(5, 10, 1, 1, {{"description", "<p>newer</p>"}})));
  auto entries = history();
  ASSERT_EQ(entries.size(), 2u);
  // With the newest entry first, index 1 is the first save. A restore writes back that entry's old
  // text, "<p>old</p>", and not the text just before the latest save.
  std::uint64_t firstChange = entries[1].id;  // "<p>old</p>" → "<p>new</p>"

  // Under a stale tag nothing happens.
  auto stale =
      RunSync(service_->RestoreProductDescription(6, 10, 1, 1, firstChange, ifTag("\"stale\"")));
  ASSERT_TRUE(stale);
  EXPECT_FALSE(stale->saved);

  auto restored =
      RunSync(service_->RestoreProductDescription(6, 10, 1, 1, firstChange, ifTag(currentTag())));
  ASSERT_TRUE(restored);
  EXPECT_TRUE(restored->saved);
  EXPECT_EQ(RunSync(service_->GetProductDescription(0, 10, 1, 1))->Description, "<p>old</p>");
  entries = history();
  ASSERT_EQ(entries.size(), 3u);
  // The restore is recorded like any other save: its old text is what it replaced, and the account
  // is the one that restored. Earlier entries stay.
  EXPECT_EQ(entries[0].oldText, "<p>newer</p>");
  EXPECT_EQ(entries[0].newText, "<p>old</p>");
  EXPECT_EQ(entries[0].accountID, 6u);

  // An entry of another row, or none, is not found.
  ASSERT_TRUE(RunSync(service_->SaveProductDescription(5, 11, 1, 1, {{"name", "Other"}})));
  auto other =
      RunSync(ReadHistory(db().pool(), {11, 1, 1}, std::nullopt, 1)).value().entries.at(0).id;
  // The id exists but belongs to product 11, so a restore for product 10 must treat it like an
  // unknown id.
  auto wrongRow = RunSync(service_->RestoreProductDescription(6, 10, 1, 1, other));
  ASSERT_FALSE(wrongRow);
  EXPECT_TRUE(wrongRow.error().is(ErrHistoryEntryNotFound));
  EXPECT_TRUE(RunSync(service_->RestoreProductDescription(6, 10, 1, 1, 999999))
                  .error()
                  .is(ErrHistoryEntryNotFound));
}

TEST_F(ProductHistoryTest, RestoreGoesThroughTheMarkupCheck) {
  // An old text that today's checks refuse (written into the history directly).
  ASSERT_TRUE(db().exec(
      "INSERT INTO qel_product_history (id_product, id_shop, id_lang, field, old_text, new_text, "
      "account_id, created_at) VALUES (10, 1, 1, 'description', 'no markup', '<p>old</p>', 5, "
      "NOW(3))"));
  // The history was emptied in the set-up, so the inserted row is the only entry.
  auto id = history().at(0).id;
  auto res = RunSync(service_->RestoreProductDescription(6, 10, 1, 1, id));
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().is(ErrInvalidHTML));
  EXPECT_EQ(RunSync(service_->GetProductDescription(0, 10, 1, 1))->Description, "<p>old</p>");
}

TEST_F(ProductHistoryTest, PruningRemovesOnlyEntriesBeyondTheRetention) {
  ASSERT_TRUE(RunSync(service_->SaveProductDescription(5, 10, 1, 1, {{"name", "Recent"}})));
  ASSERT_TRUE(db().exec(
      "INSERT INTO qel_product_history (id_product, id_shop, id_lang, field, old_text, new_text, "
      "account_id, created_at) VALUES (10, 1, 1, 'name', 'a', 'b', 5, NOW(3) - INTERVAL 3 DAY), "
      "(10, 1, 1, 'name', 'b', 'c', 5, NOW(3) - INTERVAL 2 DAY)"));
  // With a retention of 24 hours, the entries aged 3 and 2 days go and the one just saved stays;
  // the result is the number of entries removed.
  auto pruned = PruneHistory(db().pool(), std::chrono::hours(24), [] { return false; });
  ASSERT_TRUE(pruned);
  EXPECT_EQ(*pruned, 2u);
  auto left = history();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].newText, "Recent");
}

}  // namespace
}  // namespace qel::product
