// The fixture of the product-text tests on the real database: one known row of the shop's
// table (product 10, shop 1, language 1) and the product service over it.
#pragma once

#include <memory>

#include "core/lane.hpp"
#include "i18n/lang_service.hpp"
#include "i18n/langs_repo.hpp"
#include "product/product_description_service.hpp"
#include "support/test_db.hpp"

namespace qel::testing {

class ProductTextsTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    prepareTables();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(db().exec(R"sql(
      DELETE FROM ps_product_lang;
      INSERT INTO ps_product_lang (id_product, id_shop, id_lang, description, description_short,
        link_rewrite, meta_description, meta_keywords, meta_title, name, available_now,
        available_later, delivery_in_stock, delivery_out_stock, `usage`)
      VALUES (10, 1, 1, '<p>old</p>', '<p>short</p>', 'old-link', 'meta', 'kw', 'Title', 'Old',
        'now', 'later', 'in', 'out', '<p>use</p>');
    )sql"));
    repo_ = std::make_unique<i18n::LangsRepo>(db().pool());
    langs_ = std::make_unique<i18n::LangService>(*repo_);
    service_ = std::make_unique<product::ProductDescriptionService>(
        db().pool(), *langs_, product::OpenAIClient(product::OpenAISettings{}), outgoing_, 4);
  }

  // Tables a suite needs beyond the shop's, made and emptied before the row is seeded.
  virtual void prepareTables() {}

  Lane outgoing_{"outgoing", 2, 8};
  std::unique_ptr<i18n::LangsRepo> repo_;
  std::unique_ptr<i18n::LangService> langs_;
  std::unique_ptr<product::ProductDescriptionService> service_;
};

}  // namespace qel::testing
