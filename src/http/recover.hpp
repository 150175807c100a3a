// The recovery layer: an exception escaping the layers below becomes the request's error.
#pragma once

#include "http/router.hpp"

namespace qel::http {

// A thrown qel::Error stays itself (an HTTP error keeps its status); a std::exception becomes
// an error with its what(); anything else "unknown exception". No trace is printed.
Handler Recover();

}  // namespace qel::http
