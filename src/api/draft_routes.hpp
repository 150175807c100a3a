// The review endpoints: /drafts (list, bulk approve) and /draft (read, approve, reject).
#pragma once

#include <memory>

#include "api/services.hpp"
#include "catalogue/drafts.hpp"
#include "http/router.hpp"

namespace qel::api {

void DraftRoutes(http::Group& drafts, http::Group& draft,
                 std::shared_ptr<catalogue::DraftReview> review);

}  // namespace qel::api
