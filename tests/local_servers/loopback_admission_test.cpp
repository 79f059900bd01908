// Who passes the local servers' admission: the socket owner (own, another user, unknown) beside
// each spelling of the Host header, and an Origin of any value.
#include <gtest/gtest.h>

#include "local_servers/loopback_admission.h"
#include "platform/peer_uid/fake/fixed_peer_uid.h"

namespace quorvil::local_servers {
namespace {

// Nonzero on purpose: the owner table below uses uid 0 as a different user and kOwnUid + 1 as the
// nearest miss.
constexpr std::uint32_t kOwnUid = 1000;
constexpr std::uint16_t kPort = 4898;

core::net::HttpServerRequest head(core::net::HttpHeaders headers) {
  core::net::HttpServerRequest request;
  request.method = "GET";
  request.target = "/kestro/health";
  request.headers = std::move(headers);
  return request;
}

// Four owners are crossed with sixteen header sets, 64 pairs in all, and admission must hold in
// just four of them: the own uid with one of the first four heads. The host check is also asserted
// alone, so a failure shows which half broke.
TEST(LoopbackAdmissionTest, OnlyThisUsersSocketNamingTheLoopbackHostWithoutAnOriginPasses) {
  // Case is ignored in both the header name and "localhost", but the port is compared as written:
  // "04898" has the value 4898 and is still refused. A missing port, a second Host header, even an
  // identical one, and other spellings of the loopback address are refused too.
  const struct {
    core::net::HttpHeaders headers;
    bool loopback_host;
  } heads[] = {
      {{{"Host", "127.0.0.1:4898"}}, true},
      {{{"host", "localhost:4898"}}, true},
      {{{"HOST", "LOCALHOST:4898"}}, true},
      {{{"Host", "LocalHost:4898"}}, true},
      {{}, false},
      {{{"Host", "127.0.0.1:4898"}, {"Host", "127.0.0.1:4898"}}, false},
      {{{"Host", "evil.example:4898"}}, false},
      {{{"Host", "localhost.:4898"}}, false},
      {{{"Host", "localhost"}}, false},
      {{{"Host", "127.0.0.1"}}, false},
      {{{"Host", "127.0.0.1:4899"}}, false},
      {{{"Host", "127.0.0.1:04898"}}, false},
      {{{"Host", "[::1]:4898"}}, false},
      {{{"Host", "127.1:4898"}}, false},
      {{{"Host", " 127.0.0.1:4898"}}, false},
      {{{"Host", "localhost:4898.evil.example:4898"}}, false},
  };
  // An owner that could not be determined (nullopt) is refused just like a known stranger.
  const struct {
    std::optional<std::uint32_t> uid;
    bool own;
  } owners[] = {{kOwnUid, true}, {kOwnUid + 1, false}, {0, false}, {std::nullopt, false}};
  for (const auto& owner : owners) {
    const core::net::HttpPeer peer{{"127.0.0.1", kPort, "127.0.0.1", 50000},
                                   platform::fixed_peer_uid(owner.uid)(core::net::HttpConnectionEnds{})};
    for (const auto& h : heads) {
      const auto request = head(h.headers);
      EXPECT_EQ(names_loopback_host(request.headers, kPort), h.loopback_host) << ::testing::PrintToString(h.headers);
      // value_or keeps the unsigned type, so an unknown owner is printed as uid 4294967295.
      EXPECT_EQ(is_own_local_caller(peer, request, kPort, kOwnUid), owner.own && h.loopback_host)
          << ::testing::PrintToString(h.headers) << " uid " << owner.uid.value_or(-1);
    }
  }
}

TEST(LoopbackAdmissionTest, AnyOriginIsRefusedWhateverItsValue) {
  // The uid and the Host header used here are admissible, so the Origin header is the only thing
  // left that can cause the refusal.
  const core::net::HttpPeer peer{{}, kOwnUid};
  for (const char* name : {"Origin", "origin", "ORIGIN"}) {
    for (const char* value : {"http://127.0.0.1:4898", "", "null"}) {
      const auto request = head({{"Host", "127.0.0.1:4898"}, {name, value}});
      EXPECT_TRUE(has_origin(request.headers));
      EXPECT_FALSE(is_own_local_caller(peer, request, kPort, kOwnUid)) << name << ": " << value;
    }
  }
  // The whole header name has to match: a name that merely ends in "Origin" does not count.
  EXPECT_FALSE(has_origin({{"Host", "127.0.0.1:4898"}, {"X-Origin", "x"}}));
}

TEST(LoopbackAdmissionTest, SecretsMatchOnlyByteForByte) {
  EXPECT_TRUE(same_secret("Bearer abc", "Bearer abc"));
  for (const char* given : {"bearer abc", "Bearer  abc", "Bearer abc ", "Bearer ab", ""}) {
    EXPECT_FALSE(same_secret(given, "Bearer abc")) << given;
  }
  EXPECT_FALSE(same_secret("", ""));
}

}  // namespace
}  // namespace quorvil::local_servers
