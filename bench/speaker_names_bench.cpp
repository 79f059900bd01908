// Renaming a speaker of a long meeting as the page does: "assign_speaker_names" through the
// command bridge on a meeting of 20,000 lines with a summary document and 300 citations, the
// summary files, the speaker names and transcript.md published again and the view answered.
// Target: under 300 ms (Release).
#include <benchmark/benchmark.h>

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

void BM_RenameSpeakerOfLongMeeting(benchmark::State& state) {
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

  std::uint64_t revision = 0;
  for (auto _ : state) {
    const Json edit = {{"identity", {{"attemptId", testing::kFirstSpeaker.attempt_id},
                                     {"providerSpeakerId", testing::kFirstSpeaker.provider_speaker_id}}},
                       {"name", "Name " + std::to_string(revision)}};
    auto answer = harness.call("assign_speaker_names", {{"sessionId", "m1"},
                                                        {"expectedUserId", kUser},
                                                        {"expectedRevision", revision},
                                                        {"edits", Json::array({edit})}});
    if (!answer || !answer->ok) {
      state.SkipWithError(answer ? answer->error_text().c_str() : answer.error().message.c_str());
      break;
    }
    revision = answer->value["revision"].get<std::uint64_t>();
  }
  storage::set_active_account_scope(std::nullopt);
}
BENCHMARK(BM_RenameSpeakerOfLongMeeting)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(quorvil::bench::iterations(10))
    ->Repetitions(quorvil::bench::repetitions(3));

}  // namespace
