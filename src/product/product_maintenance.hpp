// The background work of the product-text tools, each on its own thread and never on the
// request path: loading the names into the search index and pruning old history.
#pragma once

#include <memory>

#include "core/periodic_task.hpp"
#include "db/pool.hpp"
#include "product/name_index.hpp"
#include "product/product_settings.hpp"

namespace qel::product {

class ProductMaintenance {
 public:
  // Starts the tasks the settings ask for; destroying the object stops them.
  ProductMaintenance(db::Pool& db, NameIndex& names, const ProductSettings& settings);

 private:
  void syncSearch(const std::function<bool()>& stopping);
  void pruneHistory(const std::function<bool()>& stopping);

  db::Pool& db_;
  NameIndex& names_;
  ProductSettings settings_;
  // Declared last: the threads stop before the members they use go away.
  std::unique_ptr<PeriodicTask> searchSync_;
  std::unique_ptr<PeriodicTask> historyPrune_;
};

}  // namespace qel::product
