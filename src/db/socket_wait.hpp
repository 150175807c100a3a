// Waiting for a socket of the client library from a coroutine, without owning the socket.
#pragma once

#include <chrono>

#include "core/task.hpp"

namespace qel::db {

// Waits on `fd` for what the MYSQL_WAIT_* bits in `wanted` ask for, with `timeout` when they
// include MYSQL_WAIT_TIMEOUT, on the awaiting coroutine's executor. Returns the bits that came
// (MYSQL_WAIT_TIMEOUT when the time ran out first).
Task<int> WaitForSocket(int fd, int wanted, std::chrono::milliseconds timeout);

}  // namespace qel::db
