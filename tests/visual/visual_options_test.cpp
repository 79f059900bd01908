// A session's decision options: the exact "options.json" it writes, what a halted session
// skips, and a failed write reported in normal diagnostics too.
#include <gtest/gtest.h>

#include <limits>

#include "support/temp_dir.h"
#include "visual/visual_fixtures.h"
#include "visual/visual_options.h"

namespace quorvil::visual {
namespace {

using quorvil::testing::read_file;
using quorvil::testing::TempDir;
using fixtures::events_named;

// The tests drive persist_visual_options against sessions in temporary folders and read back three
// things: the options.json text, the options held by the session, and the events in the folder's
// diagnostics. A normal save changes all three, a halted session changes none, and a failed save
// still leaves the options in the session. The process-wide diagnostics mode and the session's own
// full_diagnostics flag are both set before each save, because both bear on what is recorded.
constexpr std::string_view kDefaults =
    R"({"maxScreenshotMiB":4.0,"dedupCenterWidthPercent":76.0,"dedupCenterHeightPercent":80.0,)"
    R"("dedupCenterTolerancePercent":0.5,"dedupMarginTolerancePercent":15.0,"provider":"zav","lookbackSeconds":0.0,)"
    R"("visualDetectionEnabled":false,"compactHistoryEnabled":false,"reviewGroupSize":5,"reviewConcurrency":2,)"
    R"("visualIntervalSeconds":4.0,"previewLongEdge":800,"captureContextSeconds":45.0})";

TEST(VisualSessionStateTest, WritesTheOptionsAndKeepsThem) {
  fixtures::DiagnosticsMode mode(true);
  TempDir dir;
  auto session = new_visual_capture_session(dir / "data" / "visual-context");
  session.full_diagnostics = true;
  persist_visual_options(session, {});
  // The comparison is on the whole text, so key order and number form count too: 4.0 must not
  // become 4, nor 5 become 5.0.
  EXPECT_EQ(read_file(session.visual_dir / "options.json"), kDefaults);
  EXPECT_EQ(session.options, commands::DecisionOptions{});
  const auto configuration = events_named(session.visual_dir, "configuration");
  ASSERT_EQ(configuration.size(), 1u);
  EXPECT_EQ(configuration[0]["promptVersion"], "screen-context-v2");
  EXPECT_EQ(configuration[0]["options"]["provider"], "zav");

  commands::DecisionOptions endless;
  // JSON has no infinity, so an unlimited lookback has to reach the file as null.
  endless.lookback_seconds = std::numeric_limits<double>::infinity();
  endless.provider = commands::DecisionProvider::Openai;
  persist_visual_options(session, endless);
  const auto text = read_file(session.visual_dir / "options.json");
  EXPECT_NE(text.find(R"("provider":"openai","lookbackSeconds":null,)"), std::string::npos) << text;
  EXPECT_EQ(commands::decision_options_from_json(R"({"provider":"openai"})")->provider,
            commands::DecisionProvider::Openai);
}

TEST(VisualSessionStateTest, HaltedSessionKeepsNoOptionsAndWritesNothing) {
  fixtures::DiagnosticsMode mode(true);
  TempDir dir;
  auto session = new_visual_capture_session(dir / "visual-context");
  session.full_diagnostics = true;
  session.halted = true;
  persist_visual_options(session, {});
  EXPECT_FALSE(session.options);
  // Even the folder must be absent, so the halted check has to come before any directory is made.
  EXPECT_FALSE(std::filesystem::exists(session.visual_dir));
}

TEST(VisualSessionStateTest, FailedWriteIsReportedInEitherMode) {
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full" : "normal");
    fixtures::DiagnosticsMode mode(full);
    TempDir dir;
    auto session = new_visual_capture_session(dir / "visual-context");
    session.full_diagnostics = full;
    // A folder where the file should go: the rename over it fails.
    std::filesystem::create_directories(session.visual_dir / "options.json" / "inside");
    persist_visual_options(session, {});
    // The session takes the options although the file could not be replaced.
    EXPECT_TRUE(session.options);
    const auto failures = events_named(session.visual_dir, "options_persist_failed");
    ASSERT_EQ(failures.size(), 1u);
    if (full) {
      EXPECT_EQ(failures[0]["error"], "Could not save visual-context file");
    } else {
      // Normal mode still reports the failure but leaves out the error text.
      EXPECT_FALSE(failures[0].contains("error"));
    }
    EXPECT_EQ(events_named(session.visual_dir, "configuration").size(), full ? 1u : 0u);
  }
}

}  // namespace
}  // namespace quorvil::visual
