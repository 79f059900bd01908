#include <gtest/gtest.h>

#include "platform/desktop_open/desktop_open.h"
#include "support/product_peer.h"
#include "support/wait.h"

namespace quorvil::platform {
namespace {

// Addresses from a peer reach the opener only when they are absolute web addresses; nothing
// else is handed to xdg-open, so no option or local file can be smuggled in.
TEST(BrowserOpenerTest, OnlyWebAddressesReachTheOpener) {
  testing::StubBrowser browser;
  for (const char* refused : {"", "file:///etc/passwd", "--help", "javascript:alert(1)", "ftp://127.0.0.1/x",
                              "http://", "/desktop-login/callback", "http://127.0.0.1/a\nb"}) {
    auto opened = open_in_default_browser(refused);
    ASSERT_FALSE(opened) << refused;
    EXPECT_EQ(opened.error().message, kNotAWebAddress) << refused;
  }
  ASSERT_TRUE(open_in_default_browser("http://127.0.0.1:9/never"));
  ASSERT_TRUE(testing::wait_until([&] { return browser.visits().size() == 1; }));
  EXPECT_EQ(browser.visits()[0]["opened"], "http://127.0.0.1:9/never");
}

}  // namespace
}  // namespace quorvil::platform
