// In-process requests on a thread marked as an I/O thread, the way the server runs them: a
// call that would park the thread (RunSync, a blocking pool call, a git lookup) is refused
// there — debug builds abort, release builds log "blocking call on an I/O thread".
#pragma once

#include "http/context.hpp"
#include "http/router.hpp"

namespace qel::test {

http::Response CallRouterOnIoThread(const http::Router& router, http::Request req);

}  // namespace qel::test
