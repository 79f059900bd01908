// The native whitelist run's exact tests: the fixture's windows on the on-screen list, the
// cursor window's facts, the display id, the filter's geometry, the projection onto whole
// pixels, the configuration's read-back and the frame's opacity and marker.
#include "selfcheck/whole_monitor/whitelist_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "support/scripted_whitelist.h"

namespace quorvil::selfcheck {
namespace {

using platform::ScreenRect;
using platform::ScreenWindow;
using testing::ScriptedWhitelist;

// Gives a success a text of its own, so that one string comparison covers accepted and refused
// cases alike.
std::string code_of(const core::Status& status) { return status ? "ok" : status.error().message; }

// Each fixture window has to be on the list exactly once, with its frame, owner, level and
// on-screen flag all as expected. Windows that belong to neither are ignored.
TEST(WhitelistChecksTest, TheSceneWindowsAreListedOnceEachAsExpected) {
  ScriptedWhitelist script;
  // A copy of the unchanged list, in which entry 0 is the background and entry 1 the foreground.
  // The cases address the windows by these positions.
  const auto listed = *script.on_screen;
  struct Case {
    const char* name;
    std::function<void(std::vector<ScreenWindow>&)> change;
    bool shown;
  };
  // The cases change one fact at a time. The NaN height matters because NaN compares unequal to
  // everything, itself included, and must therefore count as a mismatch. The extra window at the
  // end has no owner, which shows that a missing owner is refused only for the fixture's own
  // windows.
  const Case cases[] = {
      {"as expected", [](auto&) {}, true},
      {"background twice", [](auto& list) { list.push_back(list[0]); }, false},
      {"foreground missing", [](auto& list) { list.erase(list.begin() + 1); }, false},
      {"x", [](auto& list) { list[0].frame.x = 1; }, false},
      {"y", [](auto& list) { list[0].frame.y = -1; }, false},
      {"width", [](auto& list) { list[0].frame.width += 1; }, false},
      {"height", [](auto& list) { list[0].frame.height = NAN; }, false},
      {"no owner", [](auto& list) { list[1].owner.reset(); }, false},
      {"another owner", [](auto& list) { list[1].owner->pid += 1; }, false},
      {"another level", [](auto& list) { list[1].layer = 0; }, false},
      {"off screen", [](auto& list) { list[1].on_screen = false; }, false},
      {"other windows beside", [](auto& list) { list.push_back({.id = 9, .on_screen = true}); }, true},
  };
  for (const auto& c : cases) {
    // Every case edits its own copy, so changes do not add up from one to the next.
    auto list = listed;
    c.change(list);
    EXPECT_EQ(scene_windows_on_screen(list, script.background, script.foreground), c.shown) << c.name;
  }
  // No list at all is refused just like an empty one: a list that could not be had is no evidence
  // that the windows are there.
  EXPECT_FALSE(scene_windows_on_screen(std::nullopt, script.background, script.foreground));
  EXPECT_FALSE(scene_windows_on_screen(std::vector<ScreenWindow>{}, script.background, script.foreground));
  EXPECT_FALSE(scene_windows_on_screen(std::vector<ScreenWindow>(4097, listed[2]), script.background,
                                       script.foreground));
}

// The owner is optional information. When it is absent the other facts decide, but when it is
// present it has to be the candidate's; number, frame, level and on-screen flag are required
// either way.
TEST(WhitelistChecksTest, TheCursorWindowMatchesItsCandidateWithAnyOrItsOwnOwner) {
  const auto c = ScriptedWhitelist().candidate;
  // The frame is built from the candidate's coordinates in points, not from its pixel fields.
  const ScreenRect frame{c.x, c.y, c.width, c.height};
  EXPECT_TRUE(candidate_window_matches(c, c.window_number, std::nullopt, frame, c.layer, true));
  EXPECT_TRUE(candidate_window_matches(c, c.window_number, c.owner_pid, frame, c.layer, true));
  EXPECT_FALSE(candidate_window_matches(c, c.window_number, c.owner_pid + 1, frame, c.layer, true));
  EXPECT_FALSE(candidate_window_matches(c, c.window_number + 1, c.owner_pid, frame, c.layer, true));
  EXPECT_FALSE(candidate_window_matches(c, c.window_number, c.owner_pid, {c.x, c.y, c.width, 17}, c.layer, true));
  EXPECT_FALSE(candidate_window_matches(c, c.window_number, c.owner_pid, frame, c.layer - 1, true));
  EXPECT_FALSE(candidate_window_matches(c, c.window_number, c.owner_pid, frame, c.layer, false));
  // A window without an owner yields no process id, which is the value the first match above
  // accepts.
  EXPECT_EQ(owner_process_id(ScreenWindow{}), std::nullopt);
}

// The number runs from the prefix to the next colon or the end of the text, and what follows that
// colon plays no part here.
TEST(WhitelistChecksTest, TheDisplayIdIsTheNumberAfterThePrefix) {
  struct Case {
    const char* id;
    std::optional<std::uint32_t> display;
  };
  // A leading plus is allowed, so "+7:0:0:160:90" gives 7. The largest accepted number is
  // 4,294,967,295, the top of 32 bits, and one more is refused instead of wrapping round to 0.
  // Zero, a minus sign, a lone plus and trailing letters as in "7a" are refused too, so a number
  // is never taken from the front of a longer word.
  const Case cases[] = {{"macos-display:+7:0:0:160:90", 7u}, {"macos-display:4294967295", 4294967295u},
                        {"macos-display:", std::nullopt},    {"macos-display:-7:0", std::nullopt},
                        {"macos-display:0:1", std::nullopt}, {"macos-display:4294967296", std::nullopt},
                        {"macos-display:+:1", std::nullopt}, {"macos-display:7a:1", std::nullopt},
                        {"x11-display:7:0:0", std::nullopt}};
  for (const auto& c : cases) {
    auto parsed = parse_overlay_display_id({.id = c.id});
    // A refused id becomes an empty optional, so that accepted and refused cases compare in the
    // same way.
    EXPECT_EQ(parsed ? std::optional(*parsed) : std::nullopt, c.display) << c.id;
    if (!parsed) {
      EXPECT_EQ(parsed.error().message, "whole_monitor_overlay_display_invalid") << c.id;
    }
  }
}

// The values are checked before any is stored: a refused geometry leaves the statistics exactly as
// they were, with no half-filled record.
TEST(WhitelistChecksTest, TheFilterGeometryIsRecordedOnlyWhenSane) {
  const auto candidate = ScriptedWhitelist().candidate;
  struct Case {
    const char* name;
    ScreenRect content;
    double scale;
    bool available;
  };
  // The cases sit on both sides of the limits: sides up to 32,768 points, an origin up to
  // 1,000,000 from zero, and a scale above 0 and up to 8. The "largest" case is far bigger than
  // the cursor and still accepted, so a size that differs from the candidate's does not refuse the
  // geometry.
  const Case cases[] = {
      {"scale 8", {0, 0, 2, 2}, 8, true},
      {"largest", {-1'000'000, 1'000'000, 32'768, 32'768}, 1, true},
      {"width 32,769", {0, 0, 32'769, 90}, 1, false},
      {"scale above 8", {0, 0, 160, 90}, 8.0001, false},
      {"scale 0", {0, 0, 160, 90}, 0, false},
      {"x too far", {1'000'001, 0, 160, 90}, 1, false},
      {"empty", {0, 0, 0, 90}, 1, false},
      {"not finite", {0, INFINITY, 160, 90}, 1, false},
      {"scale NaN", {0, 0, 160, 90}, NAN, false},
  };
  for (const auto& c : cases) {
    OverlayQueryStats stats;
    auto geometry = filter_geometry({.content = c.content, .scale = c.scale}, candidate, stats);
    EXPECT_EQ(code_of(geometry), c.available ? "ok" : "whole_monitor_overlay_filter_geometry_unavailable") << c.name;
    EXPECT_EQ(stats.head.filter_geometry_available, c.available) << c.name;
    if (!c.available) {
      EXPECT_EQ(stats, OverlayQueryStats{}) << c.name;
    }
  }
  // Eight points at scale 2 are 16 pixels, the candidate's own size in pixels, so the match is
  // recorded although the size in points differs.
  OverlayQueryStats stats;
  ASSERT_TRUE(filter_geometry({.content = {0, 0, 8, 8}, .scale = 2}, candidate, stats));
  EXPECT_TRUE(stats.head.filter_native_size_matches_candidate);
  EXPECT_EQ(stats.head.filter_point_pixel_scale, 2);
  EXPECT_EQ(stats.head.filter_width_points, 8);
}

// Points times scale must land on whole pixels and agree with the pixel values given separately,
// for the display as well as for the cursor.
TEST(WhitelistChecksTest, TheProjectionFallsOnWholeDisplayPixels) {
  // A 3024 × 1964 display at two pixels a point, the cursor at its top right.
  const core::CaptureMonitor target{.id = "macos-display:3:0", .width = 3024, .height = 1964};
  // The first four values are points and the last four pixels: 1504 × 2 = 3008 and 8 × 2 = 16. The
  // cursor ends at 3008 + 16 = 3024, flush with the display's right edge and still accepted.
  const CursorCandidate candidate{1504, 0, 8, 8, 7, 77, kCursorLayer, 3008, 0, 16, 16};
  // The display id 3 is the one in the target's id, and 1512 × 982 points at scale 2 give the
  // target's 3024 × 1964 pixels.
  const ProjectionFacts facts{3, {0, 0, 1512, 982}, {0, 0, 1512, 982}, 3024, 1964, 2, {0, 0, 1512, 982}};
  auto projection = project_overlay(candidate, target, facts);
  ASSERT_TRUE(projection) << projection.error().message;
  EXPECT_EQ(*projection, (OverlayProjection{0, 0, 1512, 982, 0, 0, 1512, 982, 2, 3008, 0, 16, 16, 3, 3024, 1964}));

  struct Case {
    const char* name;
    std::function<void(CursorCandidate&, ProjectionFacts&)> change;
  };
  // Some cases break the arithmetic: 1511.75 × 2 is 3023.5, and a cursor 9 points wide would be 18
  // pixels, not 16. Others keep it intact to reach a different rule: 16.5 × 2 is exactly 33, so
  // the height itself is refused, and 1512 × 2 = 3024 is consistent but starts just past the last
  // column, 3023.
  const Case cases[] = {
      {"half a pixel", [](auto& c, auto&) { c.x = 1511.75; }},
      {"33 pixels high", [](auto& c, auto&) { c.height_pixels = 33; c.height = 16.5; }},
      {"another display", [](auto&, auto& f) { f.display_id = 4; }},
      {"bounds differ", [](auto&, auto& f) { f.bounds.y = 1; }},
      {"content differs", [](auto&, auto& f) { f.content.width = 1511; }},
      {"display size differs", [](auto&, auto& f) { f.display_width = 3023; }},
      {"scale off", [](auto&, auto& f) { f.scale = 2.0001; }},
      {"scale above 8", [](auto&, auto& f) { f.scale = 9; }},
      {"cursor scale off", [](auto& c, auto&) { c.width = 9; }},
      {"cursor right of the display", [](auto& c, auto&) { c.x = 1512; c.x_pixels = 3024; }},
      {"cursor above the display", [](auto& c, auto&) { c.y = -8; c.y_pixels = -16; }},
  };
  for (const auto& c : cases) {
    // Both inputs are copied afresh, since a case may change either or both.
    auto changed_candidate = candidate;
    auto changed_facts = facts;
    c.change(changed_candidate, changed_facts);
    auto refused = project_overlay(changed_candidate, target, changed_facts);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().message, "whole_monitor_overlay_display_projection_unsupported") << c.name;
  }
}

// The desktop may answer with other settings than those requested, so the answer is compared with
// the request and a difference ends the attempt.
TEST(WhitelistChecksTest, TheConfigurationMustReadBackAsAsked) {
  ScriptedWhitelist script;
  OverlayQueryStats stats;
  auto taken = whitelist_stream_configuration(script.desktop(), 160, 90, true, stats);
  ASSERT_TRUE(taken) << taken.error().message;
  EXPECT_TRUE(taken->shows_cursor);
  EXPECT_EQ(stats.head.config_width_pixels, 160u);
  EXPECT_EQ(stats.head.config_height_pixels, 90u);
  EXPECT_TRUE(stats.head.config_source_rect_empty);
  EXPECT_TRUE(stats.head.config_destination_rect_empty);
  EXPECT_TRUE(stats.tail.child_windows_excluded);

  struct Case {
    const char* name;
    std::function<std::optional<StreamConfiguration>(StreamConfiguration)> read_back;
    std::string code;
  };
  // No answer at all means child windows cannot be left out and has a code of its own. An answer
  // with a single altered field gives the general code, whichever field it is. The cursor case
  // flips the requested true to false.
  const Case cases[] = {
      {"child windows cannot be left out", [](auto) { return std::nullopt; },
       "whole_monitor_whitelist_children_unsupported"},
      {"another width", [](auto c) { c.width -= 1; return std::optional(c); }, "whole_monitor_whitelist_config_invalid"},
      {"the cursor flag", [](auto c) { c.shows_cursor = !c.shows_cursor; return std::optional(c); },
       "whole_monitor_whitelist_config_invalid"},
      {"audio", [](auto c) { c.captures_audio = true; return std::optional(c); }, "whole_monitor_whitelist_config_invalid"},
      {"format", [](auto c) { c.pixel_format = "RGBA"; return std::optional(c); }, "whole_monitor_whitelist_config_invalid"},
      {"scaled", [](auto c) { c.scales_to_fit = true; return std::optional(c); }, "whole_monitor_whitelist_config_invalid"},
      {"a source rectangle", [](auto c) { c.source.width = 1; return std::optional(c); },
       "whole_monitor_whitelist_config_invalid"},
      {"child windows", [](auto c) { c.include_child_windows = true; return std::optional(c); },
       "whole_monitor_whitelist_config_invalid"},
  };
  for (const auto& c : cases) {
    // The closure refers to the case of this round, which is enough because the configuration is
    // requested within the same round and the next round replaces the closure.
    script.configure = [&](const StreamConfiguration& requested) { return c.read_back(requested); };
    OverlayQueryStats seen;
    auto taken_back = whitelist_stream_configuration(script.desktop(), 160, 90, true, seen);
    EXPECT_EQ(taken_back ? "ok" : taken_back.error().message, c.code) << c.name;
  }
}

// One unchanged scene passes; each refusal after it differs from that in one respect: opacity, the
// marker, the expected size or having no pixels.
TEST(WhitelistChecksTest, AFrameIsAcceptableOpaqueOfItsSizeAndUnmarked) {
  auto frame = [](std::vector<std::uint8_t> pixels) {
    return visual::CapturedScreenFrame{0, std::move(pixels), testing::kSceneWidth, testing::kSceneHeight};
  };
  const auto scene = ScriptedWhitelist::scene_picture();
  EXPECT_TRUE(frame_acceptable(frame(scene), testing::kSceneWidth, testing::kSceneHeight));
  auto translucent = scene;
  // Byte 4,003 is the alpha of pixel 1,000. One step below 255 in a single pixel is enough to
  // refuse the whole frame.
  translucent[4 * 1000 + 3] = 254;
  EXPECT_FALSE(frame_acceptable(frame(translucent), testing::kSceneWidth, testing::kSceneHeight));
  EXPECT_FALSE(frame_acceptable(frame(ScriptedWhitelist::marked(scene)), testing::kSceneWidth, testing::kSceneHeight));
  // The frame is the good one; only the expected height is a row too large, so the sizes must
  // match exactly.
  EXPECT_FALSE(frame_acceptable(frame(scene), testing::kSceneWidth, testing::kSceneHeight + 1));
  // An expected size of nothing does not make a frame without bytes acceptable.
  EXPECT_FALSE(frame_acceptable(frame({}), 0, 0));
}

}  // namespace
}  // namespace quorvil::selfcheck
