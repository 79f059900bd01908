/*
 * Runs configured server addresses through check_server_route and is_product_server against a
 * built-in base address set for the length of the test. The first also weighs the token and
 * returns the request URL; the second judges the address alone. A table pairs both answers for
 * each spelling of the address.
 */
#include "speaker_naming/server_route.h"

#include <gtest/gtest.h>

#include "settings/product_server_override.h"

namespace quorvil::speaker_naming {
namespace {

TEST(ServerRouteTest, OnlyTheBuiltInServerGetsTheToken) {
  const settings::ScopedProductServerBaseUrl built_in("https://api.quorvil.example");
  struct Case {
    std::string_view configured;
    std::string_view token;
    RouteCheck check;
    bool same_server;
  };
  // Letter case, the default port 443 and a bare trailing slash do not change the server. A blank
  // token separates the two answers: the route is Unavailable although the server still matches.
  // Text that does not parse as an absolute URL gives InvalidRoute instead.
  const Case cases[] = {
      {"https://api.quorvil.example", "t", RouteCheck::Approved, true},
      {"HTTPS://API.Quorvil.example:443/", "t", RouteCheck::Approved, true},
      {"https://api.quorvil.example", " \t", RouteCheck::Unavailable, true},
      {"https://api.quorvil.example/v2", "t", RouteCheck::Unavailable, false},
      {"https://api.quorvil.example/?a=1", "t", RouteCheck::Unavailable, false},
      {"https://api.quorvil.example/#top", "t", RouteCheck::Unavailable, false},
      {"https://me:pw@api.quorvil.example/", "t", RouteCheck::Unavailable, false},
      {"https://api.quorvil.example:8443/", "t", RouteCheck::Unavailable, false},
      {"http://api.quorvil.example/", "t", RouteCheck::Unavailable, false},
      {"https://api.quorvil.example.evil.test/", "t", RouteCheck::Unavailable, false},
      {"https://[::1", "t", RouteCheck::InvalidRoute, false},
      {"api.quorvil.example", "t", RouteCheck::InvalidRoute, false},
  };
  EXPECT_EQ(check_server_route(cases[0].configured, "t", "/api/speaker-assignment/zav").url,
            "https://api.quorvil.example/api/speaker-assignment/zav");
  for (const auto& c : cases) {
    const CheckedRoute route = check_server_route(c.configured, c.token, "/api/speaker-assignment/zav");
    EXPECT_EQ(route.check, c.check) << c.configured;
    EXPECT_EQ(is_product_server(c.configured), c.same_server) << c.configured;
  }
}

}  // namespace
}  // namespace quorvil::speaker_naming
