// The glossary endpoints: /glossary (list, add), /glossary/term (change, delete) and its
// history, /glossary/export and /glossary/import (CSV). Editors read; administrators change.
#pragma once

#include "api/services.hpp"
#include "http/router.hpp"

namespace qel::api {

// `glossary` is behind the editor role guard; the changing routes add the administrator's.
void GlossaryRoutes(http::Group& glossary, const Services& s);

}  // namespace qel::api
