#include "core/net/url.h"

#include <gtest/gtest.h>

namespace quorvil::core::net {
namespace {

TEST(UrlTest, SplitsAddressesIntoTheirParts) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    std::uint16_t port;
    const char* target;
  };
  const Case cases[] = {
      {"http://127.0.0.1:4898/bridge?x=1", "http", "127.0.0.1", 4898, "/bridge?x=1"},
      {"HTTPS://api.example.com", "https", "api.example.com", 443, "/"},
      {"ws://localhost:8080?token=a", "ws", "localhost", 8080, "/?token=a"},
      {"wss://[::1]:9443/live#part", "wss", "::1", 9443, "/live"},
      {"wss://host.example/", "wss", "host.example", 443, "/"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.text);
    ASSERT_TRUE(url) << c.text << ": " << url.error().message;
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->target, c.target) << c.text;
  }
  for (const char* bad :
       {"127.0.0.1:80/", "ftp://host/", "http://", "http://:80/", "http://host:0/", "http://host:65536/",
        "http://host:8o/", "http://user:secret@host/", "http://[::1/", "http://host/a b", "http://ho st/"}) {
    EXPECT_FALSE(parse_url(bad)) << bad;
  }
}

TEST(UrlTest, RedactionKeepsNoQueryOrCredentials) {
  EXPECT_EQ(redact_url("https://api.example.com/v1/x?key=secret#frag"), "https://api.example.com/v1/x");
  EXPECT_EQ(redact_url("https://user:pw@api.example.com/v1"), "https://api.example.com/v1");
  EXPECT_EQ(redact_url("http://a:b@host?token=t"), "http://host");
}

TEST(UrlTest, QueriesAreDecodedAndBrokenEscapesSkipped) {
  auto pairs = parse_query("code=a%2Fb+c&state=%E4%BC%9A&bad=%zz&flag&=empty&tail=%4");
  std::vector<std::pair<std::string, std::string>> expected = {
      {"code", "a/b c"}, {"state", "\xe4\xbc\x9a"}, {"flag", ""}, {"", "empty"}};
  EXPECT_EQ(pairs, expected);
  EXPECT_EQ(percent_decode("a+b", PlusSign::Literal), "a+b");
  EXPECT_FALSE(percent_decode("%", PlusSign::Space));
}

}  // namespace
}  // namespace quorvil::core::net
