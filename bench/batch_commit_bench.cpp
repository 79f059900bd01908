// The commit of a two-hour meeting's whole-meeting transcription with automatic names: the
// second commit of the meeting, whose naming replays the attempt's receipt without a server
// call and stores the names with 20,000 lines (target: under 1 s); and the store step alone,
// 20,000 lines with 32 automatic names (target: under 250 ms).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "account/token_store.h"
#include "attribution/batch_model.h"
#include "bench_size.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "sessions/batch_commit.h"
#include "speaker_evidence/clock_evidence_request.h"
#include "speaker_evidence/model_receipt.h"
#include "speaker_evidence/speaker_state.h"
#include "speaker_naming/automatic_naming.h"
#include "speaker_naming/naming_receipt.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/file_replace.h"
#include "stored_meeting.h"
#include "support/run_task.h"
#include "support/speaker_evidence_script.h"
#include "support/temp_dir.h"
#include "turn_taking_meeting.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;

// Both benchmarks work on one synthetic meeting folder in a temporary directory, rewritten with
// the timer paused before each timed pass. Replay supplies the evidence and a token store with
// nothing in it, and Meeting does the steps: reset writes the record and reads back the speaker
// state, name turns the stored receipt into assignments, and store commits them with the lines.
// The first benchmark times name and store together; the second names once before its loop and
// times store alone. A reset has to come before each store, which uses the state and revision it
// loaded.
constexpr std::size_t kPeople = 32;
constexpr storage::UserId kAccount = 7;  // the script evidence's account and meeting
const std::string kMeeting = "meeting-1";
// In microseconds: two hours in full, one minute in a smoke run.
const std::uint64_t kDuration = quorvil::bench::sized<std::uint64_t>(7'200'000'000, 60'000'000);
const std::uint64_t kWords = quorvil::bench::sized<std::uint64_t>(100'000, 3'200);
const std::uint64_t kTurns = quorvil::bench::sized<std::uint64_t>(1'000, 64);
const std::size_t kLines = quorvil::bench::sized<std::size_t>(20'000, 640);

using bench::numbered;

std::string group(std::size_t i) { return numbered("spk_", i % kPeople); }

// Built on the first call and kept. Both benchmarks reach it through two_hour_receipt before their
// loops, so the building is not timed.
const attribution::ArchiveClockEvidence& two_hour_evidence() {
  static const attribution::ArchiveClockEvidence evidence = testing::script_evidence(bench::turn_taking_script(
      bench::numbered_people(kPeople), observation::CaptureSource::System, kDuration, kTurns, kWords));
  return evidence;
}

// The receipt a first commit kept: every switch on and a verdict for each of the 32 groups.
std::string two_hour_receipt() {
  const auto& evidence = two_hour_evidence();
  attribution::BatchModelRequest request;
  request.options = attribution::every_batch_model_option();
  // This request carries no word texts, and the receipt below does not switch use_excerpts on
  // either.
  request.options.use_excerpts = false;
  const auto model = attribution::build_batch_speaker_model(evidence, request);
  // An empty string stands for failure. Callers test for it before reset, which would take it as a
  // wish for a folder without a receipt.
  if (!model) return {};
  storage::ModelReceipt receipt;
  receipt.evidence_sha256 = model->evidence_sha256;
  receipt.best_effort = receipt.zav = receipt.label_all_shared_mic_voices = true;
  receipt.timing_contexts = receipt.case_insensitive_aliases = receipt.source_aware = true;
  receipt.independent_local_identity = receipt.preserve_partial_evidence = true;
  receipt.preserve_duplicate_remote_activity = true;
  // The verdict refers to groups and persons by their position in this model, so the candidates,
  // labels and evidence digest must come from the same one.
  receipt.candidates = model->candidates;
  receipt.labels = model->labels;
  for (std::size_t g = 0; g < model->groups.size(); ++g) {
    // Group g gets person g, wrapping round when the model has fewer persons than groups: with 30
    // persons, group 31 would get person 1.
    receipt.verdict.assignments.push_back(
        {numbered("g", g), storage::ChoiceKind::Name, numbered("p", g % model->persons.size())});
  }
  return speaker_naming::serialize_naming_receipt(receipt);
}

// A meeting folder of the account with its record and, once committed, its speaker files.
class Meeting {
 public:
  Meeting() : m_root(storage::StorageRoot::account(kAccount, m_dir.path() / "7")) {
    // The destructor clears the active account again, so keep one Meeting alive at a time: the end
    // of a second would leave the first without its account.
    storage::set_active_account_scope(kAccount);
    m_attempt.record.id = std::string(testing::kScriptAttempt);
    m_attempt.record.account_id = kAccount;
    m_attempt.record.session_id = kMeeting;
    m_attempt.record.flow = "finish";
    for (std::size_t i = 0; i < kLines; ++i) {
      storage::TranscriptLine line;
      line.id = numbered("b-", i);
      line.timestamp = i * (kDuration / kLines);
      line.end_timestamp = line.timestamp + kDuration / kLines / 2;
      line.speaker = group(i);
      line.speaker_identity = storage::SpeakerIdentity{m_attempt.record.id, group(i)};
      line.text = "a line of the meeting with some words in it";
      m_lines.push_back(std::move(line));
    }
  }
  ~Meeting() { storage::set_active_account_scope(std::nullopt); }

  // The folder as a first attempt leaves it: the record, no speaker files, the receipt.
  bool reset(const std::string& receipt) {
    std::error_code ignored;
    // Drops what the previous pass committed, so that each store meets a folder without speaker
    // files. The receipt goes too and has to be written again if naming is to follow.
    fs::remove_all(folder(), ignored);
    fs::create_directories(data() / "batch-attempts");
    if (!bench::store_meeting_record(m_root, {.id = kMeeting,
                                              .name = "Two hours",
                                              .state = storage::SessionState::Processing,
                                              .created_at = "2026-03-01T10:00:00+00:00",
                                              .recorded = true})) {
      return false;
    }
    if (!receipt.empty() &&
        !storage::write_file_durable(speaker_evidence::model_receipt_path(data(), m_attempt.record.id), receipt)) {
      return false;
    }
    // Has to follow the writes above, because store hands this state to the commit and the attempt
    // carries its names revision as the base. A state kept from before the reset would describe a
    // folder that is gone.
    auto state = speaker_evidence::load_speaker_state(m_root, kMeeting);
    if (!state) return false;
    m_state = std::move(*state);
    m_attempt.base_speaker_revision = m_state.names.revision;
    return true;
  }

  std::optional<speaker_evidence::NamingResult> name(const std::shared_ptr<const account::TokenStore>& tokens) const {
    // The attempt record and data folder are the same two values that gave reset the receipt's
    // path. Call this after a reset with a receipt; after reset({}) there is none to replay.
    speaker_naming::NamingRequest request{m_attempt.record, data(), std::nullopt};
    auto named = testing::run(speaker_naming::run_automatic_speaker_naming(std::move(request), tokens));
    if (!named) return std::nullopt;
    return speaker_evidence::NamingResult{std::move(named->assignments), std::move(named->binding), true};
  }

  // The number of names stored; none when nothing was committed.
  std::optional<std::size_t> store(const std::optional<speaker_evidence::NamingResult>& names) const {
    auto stored = sessions::store_batch_commit(m_root, kMeeting, m_attempt, m_lines, m_state, false, names);
    // The result has two layers and either one empty gives none, so a caller cannot tell a failed
    // call from one that committed nothing.
    if (!stored || !*stored) return std::nullopt;
    return (*stored)->names.assignments.size();
  }

 private:
  fs::path folder() const { return m_dir.path() / "7" / kMeeting; }
  fs::path data() const { return folder() / "data"; }

  // Declared before m_root, whose initialiser takes its path. Being first, it is also destroyed
  // last, after the members that may refer to the directory.
  testing::TempDir m_dir;
  storage::StorageRoot m_root;
  sessions::FinishedBatchAttempt m_attempt;
  std::vector<storage::TranscriptLine> m_lines;
  speaker_evidence::SpeakerState m_state;
};

struct Replay {
  // The lambda returns by value, so each load copies the whole evidence; a load made during naming
  // counts towards the first benchmark's time.
  speaker_evidence::ScopedArchiveClockEvidenceLoader loader{[](const auto&) { return two_hour_evidence(); }};
  // No token: a call to the server would end the naming with nothing.
  std::shared_ptr<const account::TokenStore> tokens =
      std::make_shared<account::TokenStore>(std::make_shared<platform::MemorySecretStore>());
  Meeting meeting;
};

void BM_SecondCommitReplaysTheReceipt(benchmark::State& state) {
  Replay replay;
  const std::string receipt = two_hour_receipt();
  if (receipt.empty()) return state.SkipWithError("no model");
  std::size_t named = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const bool ready = replay.meeting.reset(receipt);
    state.ResumeTiming();
    if (!ready) return state.SkipWithError("the meeting could not be written");
    const auto names = replay.meeting.name(replay.tokens);
    if (!names) return state.SkipWithError("the receipt was not replayed");
    const auto stored = replay.meeting.store(names);
    if (!stored) return state.SkipWithError("nothing was committed");
    named = *stored;
  }
  state.counters["named"] = static_cast<double>(named);
  state.counters["lines"] = static_cast<double>(kLines);
}
BENCHMARK(BM_SecondCommitReplaysTheReceipt)->Iterations(quorvil::bench::iterations(5))->Unit(benchmark::kMillisecond);

void BM_StoreBatchCommitWith32Names(benchmark::State& state) {
  Replay replay;
  const std::string receipt = two_hour_receipt();
  if (receipt.empty() || !replay.meeting.reset(receipt)) return state.SkipWithError("no meeting");
  // Taken once, outside the loop. The names stay in memory, so the resets below can leave the
  // receipt out and the timed part holds no naming.
  const auto names = replay.meeting.name(replay.tokens);
  if (!names) return state.SkipWithError("the receipt was not replayed");
  std::size_t named = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const bool ready = replay.meeting.reset({});
    state.ResumeTiming();
    if (!ready) return state.SkipWithError("the meeting could not be written");
    const auto stored = replay.meeting.store(names);
    if (!stored) return state.SkipWithError("nothing was committed");
    named = *stored;
  }
  state.counters["named"] = static_cast<double>(named);
  state.counters["lines"] = static_cast<double>(kLines);
}
BENCHMARK(BM_StoreBatchCommitWith32Names)->Iterations(quorvil::bench::iterations(5))->Unit(benchmark::kMillisecond);

}  // namespace
