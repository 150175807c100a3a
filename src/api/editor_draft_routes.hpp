// POST /drafts: the product editor keeps a machine translation as a draft for review.
#pragma once

#include "api/services.hpp"
#include "http/router.hpp"

namespace qel::api {

void EditorDraftRoutes(http::Group& drafts, const Services& s);

}  // namespace qel::api
