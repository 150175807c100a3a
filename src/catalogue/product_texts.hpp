// One product row's texts read as they stand, with a missing row as nullopt rather than an
// error: the checks of a form may run before the row's first save.
#pragma once

#include <cstdint>
#include <optional>

#include "core/result.hpp"
#include "core/task.hpp"
#include "db/pool.hpp"
#include "model/product_description.hpp"

namespace qel::catalogue {

Task<Result<std::optional<model::ProductDescription>>> ReadProductTexts(db::Pool& db,
                                                                        std::uint64_t productID,
                                                                        std::uint64_t shopID,
                                                                        std::uint64_t langID);

}  // namespace qel::catalogue
