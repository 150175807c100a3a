/*
 * Runs one request to its end on a new thread marked as an I/O thread, and passes the response or
 * the exception back to the caller.
 */
#include "support/io_thread_call.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <thread>
#include <utility>

#include "core/io_thread.hpp"
#include "http/handle.hpp"

namespace qel::test {

http::Response CallRouterOnIoThread(const http::Router& router, http::Request req) {
  http::Response out;
  std::exception_ptr thrown;
  std::thread io([&] {
    MarkIoThread();
    boost::asio::io_context loop(1);
    boost::asio::co_spawn(loop, http::HandleRequest(router, std::move(req)),
                          [&](std::exception_ptr e, http::Response r) {
                            thrown = e;
                            out = std::move(r);
                          });
    loop.run();
  });
  // The join comes first because the other thread writes `out` and `thrown` through references.
  io.join();
  if (thrown) std::rethrow_exception(thrown);
  return out;
}

}  // namespace qel::test
