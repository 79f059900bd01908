// Batch commits with automatic naming killed at each of their moments in turn: a child process
// (this program again, running the disabled BatchNamingKillChild test) commits fresh attempts
// of one meeting one after another, each named by the engine and by a namer in this process,
// and reports the revision after each commit ("@@ ..."); the parent kills it after one, two or
// three reports, round after round. After every kill the speaker names file and the transcript
// read whole, the user's manual name is still there and the revision is never below the last
// one reported. The rounds run as four chains side by side (support/kill_chains.h), each with
// its own meeting.
// QUORVIL_NAMING_KILLS sets the number of kills (20 by default;
// tests/tools/batch-naming-kill-loop runs 200).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>

#include "core/ids.h"
#include "core/process.h"
#include "sessions/batch_naming_fixture.h"
#include "sessions/session_manager.h"
#include "storage/speaker_names.h"
#include "storage/transcript_store.h"
#include "support/child_output.h"
#include "support/kill_chains.h"
#include "support/run_task.h"

namespace quorvil::sessions {
namespace {

using namespace naming_testing;

const storage::SpeakerIdentity kKeptManual{"earlier", "speaker_9"};

class BatchNamingKillChain : public MeetingStoreTest {};

// One fresh attempt of the meeting: its pointer, its lines and its own names.
std::shared_ptr<FinishedBatchAttempt> kill_round_attempt(const std::filesystem::path& folder, const std::string& id,
                                                         std::uint64_t revision) {
  auto attempt = std::make_shared<FinishedBatchAttempt>();
  attempt->record.id = id;
  attempt->record.flow = "retry";
  attempt->allows_automatic_naming = true;
  attempt->base_speaker_revision = revision;
  attempt->origin = BatchAttemptOrigin{storage::StorageRoot::account(MeetingStoreTest::kUser, folder.parent_path()),
                                       folder, kNamingMeeting};
  attribution::SpeakerAttribution own;
  own.outcome = attribution::AttributionOutcome::Inferred;
  own.assignments = {named("speaker_0", "Ann Lee", false, id)};
  own.binding = naming_binding(id);
  attempt->own_attribution = std::move(own);
  return attempt;
}

TEST(BatchNamingKillChild, DISABLED_CommitsUntilKilled) {
  const char* folder_of_account = std::getenv("QUORVIL_NAMING_KILL_ACCOUNT");
  if (!folder_of_account) GTEST_SKIP();
  constexpr auto kUser = MeetingStoreTest::kUser;
  storage::set_active_account_scope(kUser);
  const std::filesystem::path account = folder_of_account;
  const auto store = storage::StorageRoot::account(kUser, account);
  SessionManager manager(store);
  auto namer = [](speaker_evidence::BatchNamingRequest request) -> core::Task<std::optional<speaker_evidence::NamingResult>> {
    co_return naming_of({named("speaker_0", "Ann Lee", true, request.attempt_id),
                         named("speaker_1", "Sam Roe", true, request.attempt_id)},
                        request.attempt_id);
  };
  for (;;) {
    const std::string id = core::new_uuid();
    auto names = storage::load_speaker_names(store, kNamingMeeting);
    if (!names) {
      testing::report_to_parent("failed " + names.error().message());
      ::_exit(4);
    }
    std::vector<storage::TranscriptLine> lines;
    for (const char* provider : {"speaker_0", "speaker_1"}) {
      auto line = MeetingStoreTest::line(id + provider, "Words of " + id, provider);
      line.speaker_identity = storage::SpeakerIdentity{id, provider};
      lines.push_back(std::move(line));
    }
    const auto folder = account / kNamingMeeting;
    {
      std::lock_guard lock(storage::speaker_storage_lock());
      if (auto written = storage::write_batch_attempt_pointer(folder, {1, id, false}); !written) {
        testing::report_to_parent("failed " + written.error().message);
        ::_exit(5);
      }
    }
    auto done = testing::run(manager.commit_batch_attempt(kill_round_attempt(folder, id, names->revision), lines, false,
                                                          true, namer));
    if (!done || !done->committed()) {
      testing::report_to_parent("failed " + (done ? std::string("not committed") : done.error().message()));
      ::_exit(6);
    }
    testing::report_to_parent("committed " + std::to_string(done->record->names.revision));
  }
}

TEST_F(BatchNamingKillChain, DISABLED_KillsItsShareOfTheRounds) {
  const testing::KillRounds rounds = testing::kill_chain_rounds("QUORVIL_NAMING_KILLS", 20);
  make_meeting(kNamingMeeting, storage::SessionState::Ready);
  storage::SpeakerNames start;
  start.assignments = {{kKeptManual, storage::DecisionKind::Manual, "Dana Li", std::nullopt}};
  write(data(kNamingMeeting) / "speaker_names.json", storage::serialize_speaker_names_pretty(start));
  std::uint64_t reported = 0;
  for (int round = rounds.first; round < rounds.first + rounds.count; ++round) {
    auto child = core::ChildProcess::spawn(testing::disabled_test_child(
        "BatchNamingKillChild.DISABLED_CommitsUntilKilled",
        {{"QUORVIL_NAMING_KILL_ACCOUNT", account_folder(kUser).string()}}));
    ASSERT_TRUE(child) << child.error().message;
    const auto ended =
        testing::kill_at_report(*child, round % 3, {}, [&](const std::string& report) {
          if (report.starts_with("committed ")) reported = std::max<std::uint64_t>(reported, std::stoull(report.substr(10)));
        });
    ASSERT_EQ(ended.failure, "") << "round " << round;
    ASSERT_TRUE(ended.killed) << "round " << round;
    auto names = storage::load_speaker_names(root(), kNamingMeeting);
    ASSERT_TRUE(names) << "round " << round << ": " << names.error().message();
    EXPECT_GE(names->revision, reported) << "round " << round;
    const auto manual = std::ranges::find_if(names->assignments, [](const auto& a) { return a.identity == kKeptManual; });
    ASSERT_NE(manual, names->assignments.end()) << "round " << round;
    EXPECT_EQ(manual->kind, storage::DecisionKind::Manual);
    EXPECT_EQ(manual->name, "Dana Li");
    auto transcript = storage::parse_transcript_lines(read(data(kNamingMeeting) / "transcript.json"));
    ASSERT_TRUE(transcript) << "round " << round;
  }
  std::printf("batch naming kill loop, rounds %d to %d: %d kills, revision %llu\n", rounds.first,
              rounds.first + rounds.count - 1, rounds.count, static_cast<unsigned long long>(reported));
}

TEST(BatchNamingKillTest, CommitsAreWholeAfterAKill) {
  testing::run_kill_chains("BatchNamingKillChain.DISABLED_KillsItsShareOfTheRounds", "QUORVIL_NAMING_KILLS", 20);
}

}  // namespace
}  // namespace quorvil::sessions
