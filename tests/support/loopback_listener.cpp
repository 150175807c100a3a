/*
 * Listens on a loopback port the system picks, and makes a throwaway connection to such a port
 * that ignores failure.
 */
#include "support/loopback_listener.hpp"

namespace qel::test {

using boost::asio::ip::tcp;

unsigned short ListenOnLoopback(tcp::acceptor& acceptor) {
  tcp::endpoint ep(boost::asio::ip::make_address("127.0.0.1"), 0);
  acceptor.open(ep.protocol());
  acceptor.set_option(tcp::acceptor::reuse_address(true));
  acceptor.bind(ep);
  acceptor.listen(boost::asio::socket_base::max_listen_connections);
  return acceptor.local_endpoint().port();
}

void PokeLoopback(boost::asio::io_context& io, unsigned short port) {
  boost::system::error_code ec;
  tcp::socket poke(io);
  // Passing ec keeps a refused connection from throwing; poke closes on return.
  poke.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port), ec);
}

}  // namespace qel::test
