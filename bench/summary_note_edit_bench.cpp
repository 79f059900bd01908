// Saving an edited summary note of a long meeting as the meeting view does: "update_summary_note"
// through the command bridge on the open meeting of 20,000 lines with a summary document and 300
// citations, the note, summary.md and the summary document written again and the speaker names
// view answered. Target: under 200 ms (Release).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_size.h"
#include "sessions/session_manager.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"
#include "support/speaker_names_meeting.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvil;
using core::Json;

constexpr storage::UserId kUser = 7;

void BM_EditSummaryNoteOfLongMeeting(benchmark::State& state) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  env.set("XDG_DATA_HOME", (dir.path() / "xdg").string())
      .set("QUORVIL_ARTIFACTS_DIR", (dir.path() / "artifacts").string())
      .set("QUORVIL_SESSIONS_DIR", (dir.path() / "sessions").string());
  fs::create_directories(dir.path() / "sessions");
  storage::set_active_account_scope(kUser);
  const auto root = storage::StorageRoot::active_account(dir.path() / "sessions");
  const testing::SpeakerMeetingShape shape{storage::SessionState::Completed, bench::sized<std::size_t>(20000, 200),
                                           true, bench::sized<std::size_t>(300, 10)};
  if (!testing::seed_speaker_meeting(root, "m1", shape)) std::abort();
  testing::CommandHarness harness;
  harness.states().manage(std::make_shared<sessions::SessionManagerState>(
      sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(root)}));
  auto opened = harness.call("load_session", {{"sessionId", "m1"}}, {}, std::chrono::minutes(1));
  if (!opened || !opened->ok || opened->value["success"] != true) std::abort();
  // The meeting has one note; its text is the whole summary.
  const Json notes = opened->value["data"]["notes"];
  if (notes.size() != 1) std::abort();
  const std::string note_id = notes[0]["id"].get<std::string>();
  std::string shown = notes[0]["content"].get<std::string>();

  int edit = 0;
  for (auto _ : state) {
    const std::string content = "We ship the budget on day " + std::to_string(++edit) + ".";
    auto answer = harness.call("update_summary_note", {{"request",
                                                        {{"sessionId", "m1"},
                                                         {"expectedUserId", kUser},
                                                         {"noteId", note_id},
                                                         {"expectedSummary", shown},
                                                         {"expectedContent", shown},
                                                         {"content", content}}}});
    if (!answer || !answer->ok) {
      state.SkipWithError(answer ? answer->error_text().c_str() : answer.error().message.c_str());
      break;
    }
    shown = content;
  }
  storage::set_active_account_scope(std::nullopt);
}
BENCHMARK(BM_EditSummaryNoteOfLongMeeting)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(quorvil::bench::iterations(10))
    ->Repetitions(quorvil::bench::repetitions(5));

}  // namespace
