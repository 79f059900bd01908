// The overlay query and first-failure files: their members and order, the first failure kept,
// the failure context with and without a case record, and the size bound.
#include "selfcheck/whole_monitor/overlay_query.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

using testing::read_file;
using testing::TempDir;

OverlayQueryStats stats_with_frame() {
  OverlayQueryStats stats;
  stats.head.cg_available = true;
  stats.head.candidate_count = 1;
  stats.frame.dimensions_valid = true;
  stats.frame.pixels_scanned = 921'600;
  return stats;
}

TEST(OverlayQueryTest, WritesEveryMemberFlatInItsOrder) {
  TempDir dir;
  auto stats = stats_with_frame();
  stats.failure = "whole_monitor_overlay_not_unique";
  write_overlay_query(dir.path(), stats);
  const auto object = core::Json::parse(read_file(dir / std::string(kOverlayQueryFile)));
  ASSERT_EQ(object.size(), 49u + 11u + 9u + 18u);
  EXPECT_EQ(object.begin().key(), "cursorReferenceVisible");
  EXPECT_TRUE(object["cursorReferenceVisible"].is_null());
  EXPECT_TRUE(object["canvasAlphaBounds"].is_null());
  EXPECT_EQ(object["candidateCount"], 1);
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  const auto at = [&](const std::string& key) { return std::ranges::find(keys, key) - keys.begin(); };
  EXPECT_EQ(at("controlDimensionsValid"), at("streamSameFrameMetadata") + 1);
  EXPECT_EQ(at("controlsStable"), at("controlAlphaMaxY") + 1);
  EXPECT_EQ(at("dimensionsValid"), at("menuBarExcluded") + 1);
  EXPECT_EQ(keys.back(), "outsideRightEdgeMismatches");
  EXPECT_FALSE(object.contains("failure"));
  struct stat status{};
  ASSERT_EQ(::stat((dir / std::string(kOverlayQueryFile)).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(OverlayQueryTest, TheFirstFailureStays) {
  TempDir dir;
  write_first_failure(dir.path(), FailureStage::AfterWhitelist, {}, stats_with_frame());
  write_overlay_query(dir.path(), stats_with_frame());
  const auto first = read_file(dir / std::string(kFirstFailureFile));
  const auto query = read_file(dir / std::string(kOverlayQueryFile));
  auto second = stats_with_frame();
  second.head.candidate_count = 2;
  write_first_failure(dir.path(), FailureStage::OrdinaryEquality, {.step = 3}, second);
  write_overlay_query(dir.path(), second);
  EXPECT_EQ(read_file(dir / std::string(kFirstFailureFile)), first);
  EXPECT_EQ(read_file(dir / std::string(kOverlayQueryFile)), query);
  // No case record installed in this process: its three members are null.
  const auto record = core::Json::parse(first);
  EXPECT_EQ(record["stage"], "after_whitelist");
  EXPECT_TRUE(record["step"].is_null());
  EXPECT_TRUE(record["framesValidated"].is_null());
  EXPECT_TRUE(record["restoredPosition"].is_null());
  EXPECT_EQ(take_failure_context(host::AppHandle{}), FailureContext{});
}

TEST(OverlayQueryTest, AFileInTheWayOrALinkIsLeftAsItWas) {
  TempDir dir;
  testing::write_file(dir / "elsewhere", "kept");
  std::filesystem::create_symlink(dir / "elsewhere", dir / std::string(kFirstFailureFile));
  write_first_failure(dir.path(), FailureStage::BeforeWhitelist, {}, stats_with_frame());
  EXPECT_EQ(read_file(dir / "elsewhere"), "kept");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / std::string(kFirstFailureFile)));
}

TEST(OverlayQueryTest, TheFirstFailureRecordCarriesWhatReadsBack) {
  const FailureContext context{.step = 4, .frames_validated = 2, .restored_position = false, .incognito_active = true};
  auto with_frame = first_failure_text(FailureStage::ReferenceEquality, context, overlay_query_object(stats_with_frame()));
  ASSERT_TRUE(with_frame);
  const std::string head =
      R"({"version":1,"stage":"reference_equality","step":4,"framesValidated":2,"restoredPosition":false,)"
      R"("incognitoActive":true,"sceneStatsAvailable":true,"cursorReferenceVisible":null,"dimensionsValid":true,)";
  EXPECT_EQ(with_frame->substr(0, head.size()), head);
  auto broken = overlay_query_object(stats_with_frame());
  broken["pixelsScanned"] = -1;
  broken["cursorReferenceVisible"] = true;
  const auto without = core::Json::parse(*first_failure_text(FailureStage::BeforeWhitelist, {}, broken));
  EXPECT_FALSE(without["sceneStatsAvailable"]);
  EXPECT_TRUE(without["cursorReferenceVisible"]);
  EXPECT_FALSE(without.contains("dimensionsValid"));
  EXPECT_EQ(without.size(), 8u);
}

}  // namespace
}  // namespace quorvil::selfcheck
