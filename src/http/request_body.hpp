// The body type requests are parsed into: a string that grows as bytes arrive. Beast's
// string_body reserves the declared Content-Length before a byte of it is there, so a client
// that announces 4 MiB bodies and sends nothing would make the server allocate 4 MiB each.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <algorithm>
#include <cstdint>
#include <string>

namespace qel::http {

struct ArrivingBody {
  using value_type = std::string;

  static std::uint64_t size(const value_type& body) { return body.size(); }

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
      declared_ = length.value_or(0);
      ec = {};
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      const std::size_t extra = boost::asio::buffer_size(buffers);
      const std::size_t size = body_.size();
      if (extra > body_.max_size() - size) {
        ec = boost::beast::http::error::buffer_overflow;
        return 0;
      }
      grow(size + extra);
      body_.resize(size + extra);
      ec = {};
      return boost::asio::buffer_copy(boost::asio::buffer(body_.data() + size, extra), buffers);
    }

    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    // Doubles as a string would, but never past the declared length, so a whole body of known
    // size costs its size and no more.
    void grow(std::size_t needed) {
      if (needed <= body_.capacity()) return;
      std::size_t doubled = std::max(needed, 2 * body_.capacity());
      if (declared_ >= needed) doubled = std::min<std::size_t>(doubled, declared_);
      body_.reserve(doubled);
    }

    value_type& body_;
    std::uint64_t declared_ = 0;
  };
};

}  // namespace qel::http
