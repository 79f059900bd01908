// The approved raster ledger of the whole-monitor case: each frame the capture path hands out
// counts once its digest is held, and a full ledger fails the case instead of counting.
#include <gtest/gtest.h>

#include <string>

#include "sealed_case/whole_monitor_case.h"

namespace quorvil::sealed_case {
namespace {

WholeMonitorCaseState copy() {
  WholeMonitorCaseState seen;
  with_whole_monitor_case([&](WholeMonitorCaseState& state) {
    seen.report = state.report;
    seen.approved_rasters = state.approved_rasters;
    seen.failure_code = state.failure_code;
  });
  return seen;
}

bool flags_proven(const WholeMonitorReport& r) {
  return r.whole_monitor_source && r.full_raster_verified && r.system_overlay_verified && r.native_whitelist_stable &&
         r.native_whitelist_verified && r.native_cursor_reference_verified && r.own_ui_excluded;
}

// One test: the case record, once installed, stays for the process.
TEST(RasterLedgerTest, EachHeldFrameCountsAndAFullLedgerFailsTheCase) {
  approve_whole_monitor_raster("before");
  ASSERT_TRUE(install_whole_monitor_case(new_whole_monitor_case("/root", 1, false, false)));
  auto seen = copy();
  EXPECT_TRUE(seen.approved_rasters.empty()) << "nothing was noted before the record was there";
  EXPECT_FALSE(flags_proven(seen.report));

  approve_whole_monitor_raster("digest-0");
  seen = copy();
  EXPECT_EQ(seen.report.frames_validated, 1u);
  EXPECT_TRUE(flags_proven(seen.report));
  // The same raster again is held already: it counts as a validated frame again.
  approve_whole_monitor_raster("digest-0");
  EXPECT_EQ(copy().report.frames_validated, 2u);
  EXPECT_EQ(copy().approved_rasters.size(), 1u);

  for (std::size_t i = 1; i < kRasterLedgerLimit; ++i) approve_whole_monitor_raster("digest-" + std::to_string(i));
  seen = copy();
  EXPECT_EQ(seen.approved_rasters.size(), kRasterLedgerLimit);
  EXPECT_EQ(seen.report.frames_validated, kRasterLedgerLimit + 1);
  EXPECT_EQ(seen.failure_code, std::nullopt);

  approve_whole_monitor_raster("one-too-many");
  seen = copy();
  EXPECT_EQ(seen.failure_code, "whole_monitor_raster_ledger_bound");
  EXPECT_FALSE(seen.report.passed);
  EXPECT_EQ(seen.report.frames_validated, kRasterLedgerLimit + 1) << "a frame the ledger did not take";
  EXPECT_FALSE(seen.approved_rasters.contains("one-too-many"));
}

}  // namespace
}  // namespace quorvil::sealed_case
