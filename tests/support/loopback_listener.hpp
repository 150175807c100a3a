// The listening side shared by the local fakes of outside services: a free port on 127.0.0.1
// and the wake-up connection that lets a blocking accept loop see that it must stop.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace qel::test {

// Opens, binds and listens on 127.0.0.1 with a free port; returns the port.
unsigned short ListenOnLoopback(boost::asio::ip::tcp::acceptor& acceptor);
// One connection to the port, so an accept loop blocked in accept() returns.
void PokeLoopback(boost::asio::io_context& io, unsigned short port);

}  // namespace qel::test
