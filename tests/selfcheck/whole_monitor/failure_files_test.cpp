// What a failed fixture capture leaves: the raster diagnostic and the mismatch's first-failure
// file (once, never rewritten), the reference rejection records with their bounded index, and
// the fixed failure codes recorded in the case without replacing its first failure.
#include "selfcheck/whole_monitor/failure_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/json_write.h"
#include "sealed_case/whole_monitor_case.h"
#include "support/golden_text.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

// Differs from a default FrameStatistics in several fields, so a later write of default values
// would be visible in the file.
FrameStatistics mismatched() {
  FrameStatistics stats;
  stats.dimensions_valid = true;
  stats.bounds_valid = true;
  stats.pixels_scanned = 14'400;
  stats.outside_scene_mismatches = 1;
  return stats;
}

// Yields 0 when the file cannot be examined, so a missing file fails the comparison with 0600
// instead of passing unnoticed.
std::uint32_t mode_of(const fs::path& path) {
  struct stat status{};
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : 0;
}

TEST(FailureFilesTest, TheRasterDiagnosticAndTheMismatchAreWrittenOnce) {
  TempDir dir;
  write_raster_diagnostic(dir.path(), mismatched());
  const auto diagnostic = dir.path() / std::string(kRasterDiagnosticFile);
  EXPECT_EQ(read_file(diagnostic), core::to_compact_json(core::to_json_value(mismatched())));
  EXPECT_EQ(mode_of(diagnostic), 0600u);
  // The second call brings other statistics, yet the file must keep the first ones: the earliest
  // diagnostic is the one that counts.
  write_raster_diagnostic(dir.path(), FrameStatistics{});
  EXPECT_EQ(read_file(diagnostic), core::to_compact_json(core::to_json_value(mismatched())));

  auto object = core::to_json_value(mismatched());
  // The caller may add keys to the statistics before handing them over; the file is built from
  // this object together with the progress values.
  object["cursorReferenceVisible"] = true;
  write_ordinary_first_failure(dir.path(), {.step = 5, .frames_validated = 3, .incognito_active = false}, object);
  const auto first = read_file(dir.path() / std::string(kFirstFailureFile));
  EXPECT_EQ(first, testing::golden_text("selfcheck/whole-monitor-ordinary-first-failure.json", first));
  // Default progress and an empty object would change the text if the file were written again.
  write_ordinary_first_failure(dir.path(), {}, core::Json::object());
  EXPECT_EQ(read_file(dir.path() / std::string(kFirstFailureFile)), first);
}

TEST(FailureFilesTest, ARejectionRecordIsWrittenOnceForItsIndexAndAttempt) {
  TempDir dir;
  struct Case {
    std::uint64_t index;
    std::uint64_t attempt;
    std::string code;
  };
  // Index 128 is out of range, and so are attempts 0 and 3. Attempts 1 and 2 are within bounds, as
  // the calls further down show.
  const Case refused[] = {{128, 1, "whole_monitor_reference_rejection_bound"},
                          {0, 3, "whole_monitor_reference_rejection_bound"},
                          {0, 0, "whole_monitor_reference_rejection_bound"}};
  for (const auto& c : refused) {
    auto written = write_reference_rejection(dir.path(), c.index, c.attempt);
    ASSERT_FALSE(written) << c.index << " " << c.attempt;
    EXPECT_EQ(written.error().message, c.code);
  }
  // The bounds are checked before a file is created, so a refused call leaves no trace in the
  // folder.
  EXPECT_TRUE(fs::is_empty(dir.path()));

  ASSERT_TRUE(write_reference_rejection(dir.path(), 7, 2));
  // The index is padded to three digits in the name, 7 becoming 007.
  const auto path = dir.path() / "whole-monitor-reference-rejection-007.json";
  const auto text = read_file(path);
  EXPECT_EQ(text, testing::golden_text("selfcheck/whole-monitor-reference-rejection-007.json", text));
  EXPECT_EQ(mode_of(path), 0600u);
  // The name carries only the index, so another attempt for index 7 meets the existing file. That
  // gives the "unavailable" code, not the bound's, and the first record stays as it was.
  auto again = write_reference_rejection(dir.path(), 7, 1);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "whole_monitor_reference_rejection_unavailable");
  EXPECT_EQ(read_file(path), text);
}

// One test: the case record, once installed, stays for the process.
TEST(FailureFilesTest, TheCaseCountsItsRejectionsAndKeepsItsFirstFailure) {
  // The checks that follow need a process without a case. Had another test installed one earlier,
  // they would prove nothing, so the test stops here.
  ASSERT_EQ(sealed_case::whole_monitor_case(), nullptr);
  // Without a case there is no index to take, but the recording functions still return their code,
  // so callers can pass it on either way.
  EXPECT_EQ(take_rejection_index(), std::nullopt);
  EXPECT_EQ(record_reference_rejection_bound(), "whole_monitor_reference_rejection_bound");
  EXPECT_EQ(record_case_failure_code("whole_monitor_reference_rejection_invalid"),
            "whole_monitor_reference_rejection_invalid");
  record_native_whitelist_unstable();

  ASSERT_TRUE(sealed_case::install_whole_monitor_case(sealed_case::new_whole_monitor_case("/root", 1, false, false)));
  // Indexes are handed out from 0 upwards without gaps. ASSERT stops at the first wrong one, since
  // those after it would be wrong as well.
  for (std::uint64_t expected = 0; expected < kMostRejections; ++expected) {
    ASSERT_EQ(take_rejection_index(), expected);
  }
  EXPECT_EQ(take_rejection_index(), std::nullopt);
  // Asked again past the end, the counter still gives nothing; it does not wrap round to an index
  // already used.
  EXPECT_EQ(take_rejection_index(), std::nullopt);

  sealed_case::WholeMonitorCaseState seen;
  // Copies the two parts of interest out of the case, so the checks can run after the access has
  // ended. It must be called again to see later changes.
  auto read = [&] {
    sealed_case::with_whole_monitor_case([&](sealed_case::WholeMonitorCaseState& state) {
      seen.report = state.report;
      seen.failure_code = state.failure_code;
    });
  };
  read();
  EXPECT_EQ(seen.failure_code, std::nullopt) << "nothing was recorded before the record was there";
  record_case_failure_code("whole_monitor_cancelled");
  record_native_whitelist_unstable();
  record_whitelist_frame_mismatch();
  EXPECT_EQ(record_reference_rejection_bound(), "whole_monitor_reference_rejection_bound");
  read();
  // The first code stays, although three further failures were recorded after it.
  EXPECT_EQ(seen.failure_code, "whole_monitor_cancelled");
  EXPECT_EQ(seen.report.phase, "whole_monitor_cancelled");
  EXPECT_FALSE(seen.report.passed);
  // One for each of the four recordings since the case was installed. Neither the earlier calls
  // without a case nor the exhausted index requests are counted.
  EXPECT_EQ(seen.report.unexpected_actions, 4u);
}

}  // namespace
}  // namespace quorvil::selfcheck
