// The foreign scene's manifest: the bounded private read and each acceptance rule.
#include "sealed_case/foreign_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "core/json.h"
#include "support/temp_dir.h"

namespace quorvil::sealed_case {
namespace foreign_fixture_test {

namespace fs = std::filesystem;

// The display number and the 1920 by 1080 size agree with `displayId`, `width` and `height` in
// `valid_manifest`. Changing the number or the width on one side alone would turn the accepted
// rows into refusals.
const core::CaptureMonitor kMonitor{"macos-display:1:0:0:1920:1080", "Display 1", 0, 0, 1920, 1080};

core::Json valid_manifest() {
  // The pid is one above this process's own because a manifest naming the reading process is
  // refused; no process of that number is started. The negative and fractional point values show
  // that an origin may lie left of or above zero.
  return {{"version", 1},          {"pid", ::getpid() + 1}, {"windowId", 101},  {"foregroundWindowId", 102},
          {"displayId", 1},        {"width", 1920},         {"height", 1080},   {"pointX", -1920.0},
          {"pointY", -5.5},        {"pointWidth", 1920.0},  {"pointHeight", 1080.0}, {"generation", 1}};
}

// Edits a newly built manifest each time, so a change made for one row never reaches another.
std::string with(const std::function<void(core::Json&)>& change) {
  auto manifest = valid_manifest();
  change(manifest);
  return manifest.dump();
}

TEST(ForeignFixture, EachRuleOfTheManifest) {
  testing::TempDir root{testing::memory_backed_parent()};
  const fs::path file = root / std::string(kForeignFixtureFile);
  const std::string valid = valid_manifest().dump();
  // Carries the same twelve values without keys, so position alone gives the meaning: the order
  // must follow `valid_manifest` exactly.
  const std::string array =
      "[1," + std::to_string(::getpid() + 1) + ",101,102,1,1920,1080,-1920.0,-5.5,1920.0,1080.0,1]";
  // Only the number differs from `kMonitor`, and "macos-display:1" is a prefix of
  // "macos-display:12", so a comparison that stopped at the prefix would wrongly match manifest
  // display 1 to this monitor.
  const core::CaptureMonitor display_12{"macos-display:12:0:0:1920:1080", "Display 12", 0, 0, 1920, 1080};
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
    core::CaptureMonitor monitor = kMonitor;
  };
  const std::string invalid = "whole_monitor_foreign_invalid";
  // Given when the bytes are not accepted as a file at all: empty, over the bound or reached
  // through a link. The other code is for bytes that were read but break a manifest rule.
  const std::string unreadable = "whole_monitor_private_file_invalid";
  // Both size rows pad with spaces, which are accepted after the manifest, so the length alone
  // decides: 4096 bytes pass and 4097 do not. The reordered row cuts the dump just before
  // `,"generation"` and so needs that key to be last in `valid_manifest`; a key added after it
  // would be lost from the row. The repeated key is spliced in as text because a Json object holds
  // a key once.
  const std::vector<Case> cases = {
      {"the manifest", valid, "ok"},
      {"4096 bytes", valid + std::string(4096 - valid.size(), ' '), "ok"},
      {"4097 bytes", valid + std::string(4097 - valid.size(), ' '), unreadable},
      {"empty", "", unreadable},
      {"keys in another order", R"({"generation":1,)" + valid.substr(1, valid.find(R"(,"generation")") - 1) + "}",
       "ok"},
      {"the array form", array, "ok"},
      {"one more key", with([](core::Json& j) { j["extra"] = true; }), invalid},
      {"a key missing", with([](core::Json& j) { j.erase("pointY"); }), invalid},
      {"a key twice", R"({"version":1,)" + valid.substr(1), invalid},
      {"version 1.0", with([](core::Json& j) { j["version"] = 1.0; }), invalid},
      {"an integer point", with([](core::Json& j) { j["pointX"] = 0; }), "ok"},
      {"a negative pid", with([](core::Json& j) { j["pid"] = -4; }), invalid},
      {"this process", with([](core::Json& j) { j["pid"] = ::getpid(); }), invalid},
      {"pid 0", with([](core::Json& j) { j["pid"] = 0; }), invalid},
      {"generation 2", with([](core::Json& j) { j["generation"] = 2; }), invalid},
      {"one window twice", with([](core::Json& j) { j["foregroundWindowId"] = 101; }), invalid},
      {"no foreground window", with([](core::Json& j) { j["foregroundWindowId"] = 0; }), invalid},
      {"another width", with([](core::Json& j) { j["width"] = 1280; }), invalid},
      {"display 1 on display 12", valid, invalid, display_12},
      {"no point width", with([](core::Json& j) { j["pointWidth"] = 0.0; }), invalid},
      {"a negative point height", with([](core::Json& j) { j["pointHeight"] = -1.0; }), invalid},
      {"white space after", valid + " \t\r\n", "ok"},
      {"something after", valid + "x", invalid},
  };
  for (const auto& c : cases) {
    testing::write_file(file, c.bytes);
    auto read = read_foreign_fixture(root.path(), c.monitor);
    EXPECT_EQ(read ? std::string("ok") : read.error().message, c.expected) << c.name;
  }
  testing::write_file(file, valid);
  auto read = read_foreign_fixture(root.path(), kMonitor);
  ASSERT_TRUE(read);
  // The rows above see only the verdict; these two checks show that the values arrive too, with
  // sign and fraction kept.
  EXPECT_EQ(read->window_id, 101u);
  EXPECT_EQ(read->point_y, -5.5);
  // A link, even to a valid manifest, is refused.
  fs::rename(file, root / "real.json");
  // The rename frees the name for the link. The bytes behind it were accepted a moment ago, so
  // only the link can cause the refusal.
  fs::create_symlink(root / "real.json", file);
  EXPECT_EQ(read_foreign_fixture(root.path(), kMonitor).error().message, unreadable);
}

}  // namespace foreign_fixture_test
}  // namespace quorvil::sealed_case
