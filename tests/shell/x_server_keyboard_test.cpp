// The tests' X server with openbox takes the keys the tests send through XTEST without a change
// of its keyboard map: openbox answers such a change by grabbing all its keys anew, and a key of
// the same chord that comes meanwhile (F4 of Alt+F4) reaches the focused window instead of the
// window manager's binding.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>

#include "core/process.h"
#include "support/x_server.h"

namespace quorvil::testing {
namespace {

using namespace std::chrono_literals;

TEST(XServerKeyboardTest, TheFirstKeySentChangesNoKeyboardMap) {
  auto x = XServer::start(true);
  ASSERT_TRUE(x) << x.error().message;
  xcb_connection_t* c = xcb_connect((*x)->display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  const auto round_trip = [c] { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); };
  // Connected before the key: every client hears of a change of the map.
  round_trip();
  auto sent = core::run_process(
      {.argv = {"xdotool", "key", "shift"}, .env = {{"DISPLAY", (*x)->display()}}, .pipe_stderr = true}, 30s);
  ASSERT_TRUE(sent && sent->status.success());
  // xdotool waited for the server to take the key: what the key made the server tell comes
  // before the answer to a question asked after it.
  round_trip();
  int map_changes = 0;
  while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c)) {
    if ((event->response_type & 0x7f) == XCB_MAPPING_NOTIFY) ++map_changes;
    std::free(event);
  }
  xcb_disconnect(c);
  EXPECT_EQ(map_changes, 0);
}

}  // namespace
}  // namespace quorvil::testing
