// A check file rewritten by a process killed with SIGKILL at each step of the write in turn: a
// child of this test, traced, is killed as it enters its first file-system call, then its
// second, and so on through the checks of the target, the exclusive temporary file, the write,
// the flush, the rename and the folder's flush. After every kill the report parses as the old
// one or the new one. While the child is held at a step, alive, its temporary file is its own:
// a write meanwhile fails and leaves it and the report as they were. A temporary file the kill
// left is replaced by the next write.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <functional>
#include <optional>
#include <utility>

#include "selfcheck/ui_check_records.h"
#include "selfcheck/ui_check_report_file.h"
#include "support/temp_dir.h"
#include "support/traced_kill.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

sealed_case::UiCheckState report_state(const fs::path& root, std::string phase) {
  sealed_case::UiCheckState state;
  state.data_root = root;
  state.report.phase = std::move(phase);
  state.report.release_build = true;
  state.report.isolated_state = true;
  return state;
}

// One write of `state`'s report, killed as it enters its step number `kill_at` after `while_held`.
int write_killed_at(const sealed_case::UiCheckState& state, int kill_at, const std::function<void()>& while_held = {}) {
  return testing::run_killed_at([&state] { return write_ui_check_report(state).has_value(); }, kill_at, while_held);
}

// The file `path` names, by device and inode; nullopt when there is none.
std::optional<std::pair<dev_t, ino_t>> identity(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

TEST(UiCheckReportFileTest, AKillAtAnyStepOfTheWriteLeavesTheOldReportOrTheNewOneWhole) {
  testing::TempDir dir(testing::memory_backed_parent());
  const fs::path report = dir / "ui-report.json";
  const fs::path temporary = dir / ".ui-report.json.new";
  const auto old_state = report_state(dir.path(), "startup");
  auto new_state = report_state(dir.path(), "complete");
  new_state.report.private_webview = true;
  new_state.report.read_tools = 2;

  ASSERT_TRUE(write_ui_check_report(old_state));
  const int calls = write_killed_at(new_state, INT_MAX);
  ASSERT_GT(calls, 0) << "the traced child did not write its report";
  ASSERT_EQ(parse_ui_check_report(testing::read_file(report)).value(), new_state.report);

  int old_kept = 0, new_whole = 0, temporaries_left = 0, live_refusals = 0;
  for (int kill_at = 0; kill_at < calls; ++kill_at) {
    SCOPED_TRACE("killed entering system call " + std::to_string(kill_at));
    fs::remove(temporary);
    ASSERT_TRUE(write_ui_check_report(old_state));
    const auto refused_while_held = [&] {
      const auto held = identity(temporary);
      if (!held) return;
      ++live_refusals;
      auto meanwhile = write_ui_check_report(new_state);
      ASSERT_FALSE(meanwhile);
      EXPECT_EQ(meanwhile.error().message, "report_write_failed");
      EXPECT_EQ(identity(temporary), held);
      EXPECT_EQ(parse_ui_check_report(testing::read_file(report)).value(), old_state.report);
    };
    ASSERT_EQ(write_killed_at(new_state, kill_at, refused_while_held), -1);

    auto parsed = parse_ui_check_report(testing::read_file(report));
    ASSERT_TRUE(parsed) << testing::read_file(report);
    ASSERT_TRUE(*parsed == old_state.report || *parsed == new_state.report);
    const bool renewed = *parsed == new_state.report;
    (renewed ? new_whole : old_kept) += 1;
    if (fs::exists(temporary)) {
      ++temporaries_left;
      EXPECT_FALSE(renewed);
      auto later = write_ui_check_report(new_state);
      ASSERT_TRUE(later) << later.error().message;
      EXPECT_EQ(parse_ui_check_report(testing::read_file(report)).value(), new_state.report);
      EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    }
  }
  // Kills before the temporary file, while it is written and flushed, and after the rename.
  EXPECT_GT(old_kept, temporaries_left);
  EXPECT_GT(temporaries_left, 0);
  EXPECT_EQ(live_refusals, temporaries_left);
  EXPECT_GT(new_whole, 0);
}

}  // namespace
}  // namespace quorvil::selfcheck
