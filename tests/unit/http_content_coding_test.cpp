// Accept-Encoding as clients send it, and gzip that a standard inflater reads back.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "http/content_coding.hpp"

namespace qel::http {
namespace {

TEST(AcceptsCoding, ReadsTheListAsClientsSendIt) {
  struct Case {
    std::string_view header, coding;
    bool accepted;
  };
  // Names match whole, whatever their case and surrounding spaces. A weight of zero in any
  // spelling refuses the coding, while 0.001 still admits it. The wildcard speaks only for codings
  // the list does not name: in "br;q=0, *;q=0.5" the refusal concerns br alone, so gzip is
  // admitted through the star.
  const Case cases[] = {
      {"gzip, deflate, br, zstd", "gzip", true},  // Chromium
      {"gzip, deflate, br, zstd", "br", true},
      {"gzip, deflate", "br", false},
      {"", "gzip", false},
      {"identity", "gzip", false},
      {"GZIP", "gzip", true},
      {" gzip ;q=0.5 ", "gzip", true},
      {"gzip;q=0", "gzip", false},
      {"gzip;q=0.000", "gzip", false},
      {"gzip;q=0.001", "gzip", true},
      {"gzip;Q=1.0", "gzip", true},
      {"*", "br", true},
      {"*;q=0", "gzip", false},
      {"*, gzip;q=0", "gzip", false},  // named beats the wildcard
      {"gzip;q=0, *", "gzip", false},
      {"br;q=0, *;q=0.5", "gzip", true},
      {"gzip;q=2", "gzip", false},  // malformed weights admit nothing
      {"gzip;q=abc", "gzip", false},
      {"gzip;q=", "gzip", false},
      {"xgzip, gzipx", "gzip", false},
      {",,,;;;", "gzip", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AcceptsCoding(c.header, c.coding), c.accepted) << c.header << " / " << c.coding;
  }
}

std::string gunzip(const std::string& packed) {
  z_stream zs{};
  // Window bits of 15 plus 16 make zlib accept only a gzip wrapper, so a bare zlib or deflate
  // stream fails here.
  EXPECT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
  // The output is inflated in a single call, so this 1 MiB must hold all of it; the largest input
  // below is 70000 bytes.
  std::string out(1 << 20, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  zs.avail_in = static_cast<uInt>(packed.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // Z_STREAM_END is reached only after the checksum and length in the gzip trailer have matched.
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

TEST(Gzip, AnInflaterReadsBackEveryByte) {
  std::string binary;
  // 7919 is odd, so every run of 256 steps yields each byte value once, zero included. The length
  // goes past deflate's 32 KiB window.
  for (int i = 0; i < 70000; ++i) binary += static_cast<char>((i * 7919) % 256);
  for (const std::string& data : {std::string(), std::string("{\"a\":1}"),
                                  std::string(5000, 'x'), binary}) {
    auto packed = Gzip(data);
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->substr(0, 2), "\x1f\x8b");  // the gzip magic, not a bare zlib stream
    EXPECT_EQ(gunzip(*packed), data);
  }
}

}  // namespace
}  // namespace qel::http
