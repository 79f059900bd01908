// The file panel under a private X server of 1440 by 900 pixels: whatever size GTK would give
// it, it opens whole on the screen, buttons included, and a cancelled panel chooses nothing.
#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "core/process.h"
#include "support/gtk_host.h"
#include "support/wait.h"
#include "support/x_server.h"

namespace quorvil::shell {
namespace {

using namespace std::chrono_literals;
using testing::GtkHost;

// A window's id as the X tools print it, with its position and size in screen pixels.
struct Placed {
  std::string id;
  int x = 0, y = 0, width = 0, height = 0;
};

// Runs a command against the host's private display. A failed start and an unsuccessful exit both
// become errors, the latter carrying the tool's error output; otherwise the standard output is
// returned.
core::Result<std::string> x_tool(const GtkHost& host, std::vector<std::string> argv) {
  core::SpawnOptions options;
  options.argv = std::move(argv);
  options.env = {{"DISPLAY", host.x().display()}};
  options.pipe_stdout = true;
  options.pipe_stderr = true;
  auto ran = core::run_process(options, 30s);
  if (!ran) return std::unexpected(ran.error());
  if (!ran->status.success()) return core::fail(ran->err);
  return ran->out;
}

// The mapped window titled `title`, with its place on the screen.
std::optional<Placed> find_window(const GtkHost& host, const std::string& title) {
  // The name is a regular expression, anchored so that a longer title does not match. Characters
  // with a meaning in such expressions would need escaping in a title passed here.
  auto ids = x_tool(host, {"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
  if (!ids || ids->empty()) return std::nullopt;
  Placed placed;
  // Several matches are printed one per line; the first is used.
  placed.id = ids->substr(0, ids->find('\n'));
  auto info = x_tool(host, {"xwininfo", "-id", placed.id});
  if (!info) return std::nullopt;
  auto number = [&](const char* label) {
    std::smatch match;
    // Reads the number after a label, so "Width:  800" gives 800. Positions may be negative, and a
    // label that is not found gives -1.
    return std::regex_search(*info, match, std::regex(std::string(label) + R"(:\s+(-?\d+))")) ? std::stoi(match[1]) : -1;
  };
  placed.x = number("Absolute upper-left X");
  placed.y = number("Absolute upper-left Y");
  placed.width = number("Width");
  placed.height = number("Height");
  return placed;
}

TEST(FilePanelWindowTest, ThePanelOpensWholeOnASmallScreenAndACancelChoosesNothing) {
  GtkHost* host = GtkHost::get();
  if (!host) GTEST_SKIP();
  const std::string title = "Choose a recording to import";
  // The callback shares ownership of the promise, so it can be copied and stays valid even if the
  // test returns before the panel answers.
  auto chosen = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
  auto answer = chosen->get_future();
  host->shell().pick_file({title, "Audio", {"wav", "m4a"}}, [chosen](auto path) { chosen->set_value(std::move(path)); });

  std::optional<Placed> panel;
  ASSERT_TRUE(testing::wait_until([&] {
    // The window may not be mapped yet, so the search is repeated. Requiring a positive height
    // also rejects the -1 of unreadable geometry.
    panel = find_window(*host, title);
    return panel && panel->height > 0;
  }, 30s)) << "the panel did not appear";
  EXPECT_GE(panel->x, 0);
  EXPECT_GE(panel->y, 0);
  EXPECT_LE(panel->x + panel->width, 1440);
  EXPECT_LE(panel->y + panel->height, 900);
  // At most nine tenths of the screen height: 810 of 900 pixels.
  EXPECT_LE(panel->height, 900 * 9 / 10);
  // The picture has to be taken before Escape closes the panel.
  auto picture = x_tool(*host, {"import", "-window", panel->id, (testing::screenshot_folder() / "file-panel.png").string()});
  EXPECT_TRUE(picture) << picture.error().message;

  // The key goes to the focused window, so activation is waited for with --sync before Escape is
  // sent.
  auto cancelled = x_tool(*host, {"xdotool", "windowactivate", "--sync", panel->id, "key", "--clearmodifiers", "Escape"});
  ASSERT_TRUE(cancelled) << cancelled.error().message;
  ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(answer.get(), std::nullopt);
}

}  // namespace
}  // namespace quorvil::shell
