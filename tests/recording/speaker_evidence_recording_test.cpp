// A recording of the fake audio source with a participant observer on its archive clock,
// finished with the whole-meeting transcription peer: the attempt's words are bound to the
// journal, the words and the kept audio; without an observer the evidence says so. An
// automatic name resting on that evidence is shown by the next processes that open the
// meeting, until one byte of its journal changes. A capture that a failing disk ends closes
// its clock run all the same.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/process.h"
#include "core/sha256.h"
#include "observation/attempt_evidence_reading.h"
#include "platform/secrets/linux/file_secret_store.h"
#include "recording/capture_services_state.h"
#include "recording/participant_readings.h"
#include "roster_reader/reader_supervisor.h"
#include "settings/settings_file.h"
#include "settings/settings_state.h"
#include "speaker_evidence/archive_clock.h"
#include "speaker_evidence/clock_evidence_request.h"
#include "speaker_evidence/attempt_diagnostics.h"
#include "speaker_evidence/batch_attempt_reading.h"
#include "speaker_evidence/model_receipt.h"
#include "speaker_evidence/speaker_history_signing.h"
#include "speaker_evidence/speaker_policy_replay.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/bounded_file_read.h"
#include "storage/file_system_seam.h"
#include "storage/speaker_names.h"
#include "storage/transcript_store.h"
#include "summary/automatic_names.h"
#include "support/log_capture.h"
#include "support/batch_stt_peer.h"
#include "support/recording_app.h"
#include "support/scoped_env.h"
#include "support/synthetic_observer.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::recording {
namespace speaker_evidence_recording_test {

using namespace std::chrono_literals;
namespace se = speaker_evidence;

// SetUp prepares the clock, settings and speech peer, record() runs one whole meeting and
// attempt() reads back what its finish stored. The observer is built for every case, but the
// recorder gets it through record(true) alone, so a case that wants no observer simply doesn't
// hand it over.
class SpeakerEvidenceRecordingTest : public RecordingTest {
 protected:
  void SetUp() override {
    auto& services = harness.states().state<CaptureServicesState>().services;
    services.archive_clock = std::make_shared<se::ArchiveClockFiles>();
    auto settings = settings::default_settings();
    settings.capture_source = settings::CaptureSource::Mix;
    settings.automatic_speaker_names = true;
    // The save callback only reports success, so a settings change made during a case succeeds
    // without this callback writing it to disk.
    harness.states().manage(
        std::make_shared<settings::SettingsState>(settings, [](const settings::Settings&) { return core::ok(); }));
    keys.asr.elevenlabs.batch_url = batch->url();
    record_realtime_and_batch();
  }

  // Records until a second of audio is kept (and, with an observer, it scanned twice), then
  // finishes; the meeting's data folder.
  std::filesystem::path record(bool observed) {
    // The observer has to be in the services before start_recording is called. With observed false
    // the field is left as the harness made it.
    if (observed) harness.states().state<CaptureServicesState>().services.meeting_observation = observer;
    auto answer = harness.call("start_recording", {{"sessionName", "Evidence"}}, {}, 60s);
    EXPECT_TRUE(answer && answer->value["success"] == true);
    const std::string id = answer->value["data"]["id"];
    auto kept = kept_buffer();
    EXPECT_TRUE(kept);
    // EXPECT is used here because ASSERT needs a function returning void. A missing buffer
    // therefore doesn't stop the function: the predicate tests kept before reading its size, stays
    // false, and the wait fails after its 60 s.
    EXPECT_TRUE(testing::wait_until(
        [&] { return kept && kept->size() >= 32000 && (!observed || observer->scans->load() >= 2); }, 60s));
    auto finished = harness.call("finish_recording", {}, {}, 120s);
    EXPECT_TRUE(finished && finished->value["success"] == true) << (finished ? finished->value.dump() : "");
    return account_folder(7) / id / "data";
  }

  // Takes the first .json file that fits the read limit and parses, and skips the others. A
  // directory iterator promises no order, so the result is definite only while one record there
  // parses. With none, the case is marked failed and goes on with an empty record, which is why
  // callers assert on the record's parts before using them.
  storage::BatchAttemptRecord attempt(const std::filesystem::path& data) {
    for (const auto& entry : std::filesystem::directory_iterator(data / "batch-attempts")) {
      if (entry.path().extension() != ".json") continue;
      auto bytes = storage::read_bounded_regular_file(entry.path(), se::kBatchAttemptReadLimit);
      if (!bytes) continue;
      auto record = se::read_batch_attempt(*bytes);
      if (record) return *record;
    }
    ADD_FAILURE() << "no attempt record";
    return {};
  }

  // Declared before batch, whose initialiser already uses this path: members are built in
  // declaration order and destroyed in reverse, so the folder also outlives the peer.
  testing::TempDir uploads;
  std::optional<testing::BatchSttPeer> batch = testing::BatchSttPeer::start(
      uploads.path(), core::Json::array({core::Json{{"json", testing::two_speaker_answer()}}}), uploads.path())
                                                   .value();
  // Shared, because the services hold the same object while the case reads its scans and stopped
  // flags, the latter after the finish.
  std::shared_ptr<testing::SyntheticMeetingObservation> observer =
      std::make_shared<testing::SyntheticMeetingObservation>();
};

TEST_F(SpeakerEvidenceRecordingTest, AnObservedRecordingIsBoundToItsJournalWordsAndAudio) {
  const auto data = record(true);
  EXPECT_TRUE(observer->stopped->load());
  const auto record = attempt(data);
  ASSERT_TRUE(record.clock.capture) << record.clock.reason;
  ASSERT_TRUE(record.archive);
  // Loads the evidence again from the data folder and the stored attempt, as a later reader would,
  // so the checks below cover what the finish left on disk.
  const auto evidence = se::load_archive_clock_evidence(se::clock_evidence_request(record, data));
  ASSERT_TRUE(evidence.reasons.empty()) << attribution::fallback_reason_name(evidence.reasons.front());
  ASSERT_TRUE(evidence.binding);
  const auto& run = record.clock.capture->capture_run_id;
  // The three digests are worked out here from the files and the record, not taken from the
  // evidence. The journal is hashed as raw bytes, the words as the JSON text that word_timing_json
  // gives, and the audio as its samples.
  EXPECT_EQ(evidence.binding->journal_sha256, core::sha256_hex(testing::read_file(data / se::clock_journal_name(run))));
  EXPECT_EQ(evidence.binding->words_sha256, core::sha256_hex(*storage::word_timing_json(record.state.word_timing)));
  const std::string wav = testing::read_file(data.parent_path() / "audio" / "0001.wav");
  // Skipping 44 bytes drops a plain WAV header and leaves the samples. The length is asserted
  // first because substr(44) throws on a shorter file, and a file of exactly 44 bytes would hold
  // no audio to compare.
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(evidence.binding->pcm_sha256, core::sha256_hex(std::string_view(wav).substr(44)));
  EXPECT_EQ(evidence.identities.size(), 2u);
  // A lower bound, since record() waits for two scans and the observer may finish more before the
  // recording is stopped.
  EXPECT_GE(evidence.counts.complete_scans, 2u);
  EXPECT_TRUE(evidence.compatibility);

  // The finish kept the outcome and the word-to-source report beside the attempt's record.
  const auto diagnostics = core::Json::parse(testing::read_file(se::batch_attempt_diagnostics_path(data, record.id)));
  EXPECT_EQ(diagnostics["attemptId"], record.id);
  EXPECT_EQ(diagnostics["speakerEvidence"]["bound"], true);
  EXPECT_EQ(diagnostics["speakerEvidence"]["reasons"], core::Json::array());
  EXPECT_EQ(diagnostics["speakerEvidence"]["counts"]["words"], record.state.word_timing.words.size());
  const auto& report = diagnostics["sourceDiagnostics"];
  EXPECT_EQ(report["signalInterpretation"], "exact_digital_exclusivity_is_not_vad_or_person_identity");
  // The size is asserted, not merely expected, because the next lines index the first group, and
  // indexing a const JSON array past its end is undefined.
  ASSERT_EQ(report["groups"].size(), 2u);
  EXPECT_EQ(report["groups"][0]["identity"]["attemptId"], record.id);
  EXPECT_FALSE(report["groups"][0]["supports"].empty());
}

// The program's own reader on a desktop without an accessibility bus: the journal keeps the
// profile, the start, every scan's reason and the clean stop, and the front end hears the
// reason once.
TEST_F(SpeakerEvidenceRecordingTest, TheRealReaderWithoutAnAccessibilityBusIsJournalledAndShown) {
  // The reader is a child process that takes its environment from this one, so both variables are
  // set before anything starts it. The session bus points at a socket that doesn't exist, and
  // AT_SPI_BUS_ADDRESS is removed because it could name an accessibility bus directly, without
  // asking the session bus.
  testing::ScopedEnv env;
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvil-bus").set("AT_SPI_BUS_ADDRESS", std::nullopt);
  roster_reader::SupervisorSettings reader;
  reader.executable = QUORVIL_BINARY;
  reader.hello_deadline = 30s;  // a loaded machine starts a program of this size slowly
  harness.states().state<CaptureServicesState>().services.meeting_observation =
      make_participant_observation(harness.app(), roster_reader::make_reader_supervisor(reader));
  // Guards shown, which the event observer fills while the test thread polls it.
  std::mutex mutex;
  std::vector<core::Json> shown;
  harness.shell().set_event_observer([&](const shell::EmittedEvent& event) {
    std::lock_guard lock(mutex);
    if (event.event == kParticipantsEvent) shown.push_back(event.payload);
  });
  auto answer = harness.call("start_recording", {{"sessionName", "Evidence"}}, {}, 60s);
  ASSERT_TRUE(answer && answer->value["success"] == true);
  const std::string id = answer->value["data"]["id"];
  // Waits for the first participants event before finishing, so the reader's report can't lose a
  // race against the stop of a short recording.
  EXPECT_TRUE(testing::wait_until([&] {
    std::lock_guard lock(mutex);
    return !shown.empty();
  }, 60s));
  auto finished = harness.call("finish_recording", {}, {}, 120s);
  EXPECT_TRUE(finished && finished->value["success"] == true) << (finished ? finished->value.dump() : "");
  // The observer holds references to the local mutex and vector, so it is taken off before they go
  // out of scope.
  harness.shell().set_event_observer(nullptr);
  {
    std::lock_guard lock(mutex);
    // The whole list is compared, and after the finish, so a second event sent during the capture
    // or its stop would fail the case as well as a wrong payload.
    EXPECT_EQ(shown, (std::vector<core::Json>{{{"sessionId", id}, {"status", "permission_required"}, {"count", 0}}}));
  }

  const auto data = account_folder(7) / id / "data";
  std::vector<std::string> lines;
  // Lines of every .jsonl file in the data folder are pooled, so a count of 1 below means once
  // across all of them.
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    if (entry.path().extension() != ".jsonl") continue;
    std::istringstream in(testing::read_file(entry.path()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  // Counts lines, not occurrences. The texts searched for are exact slices of compact JSON, so
  // they rely on sorted keys and no spaces: "codec_path" has to be followed at once by "kind". A
  // new key sorting between two of these breaks the match.
  auto with = [&](std::string_view text) {
    return std::ranges::count_if(lines, [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_EQ(with("\"codec_path\":\"microseconds_on_archived_pcm\",\"kind\":\"profile\""), 1);
  EXPECT_EQ(with("\"selector_locale\":\"english-fragments-with-dom-tokens\""), 1);
  EXPECT_EQ(with("\"reason\":\"starting\",\"worker_generation\":0"), 1);
  EXPECT_EQ(with("{\"reason\":\"permission_required\",\"status\":\"unavailable\"}"), 1) << "then samples";
  EXPECT_EQ(with("{\"teamsObserverStopped\":{\"clean\":true}}"), 1);
  // The observer counts as attached with complete records although it could read no participants.
  // A reader without permission is thus told apart from no reader at all, which the next case sees
  // as missing_observer.
  EXPECT_EQ(with("\"teamsObservations\":{\"attached\":true,\"clockCalibration\":\"uncalibrated\","
                 "\"producerStopped\":true,\"recordsComplete\":true}"), 1);
}

TEST_F(SpeakerEvidenceRecordingTest, WithoutAnObserverTheEvidenceSaysSo) {
  const auto data = record(false);
  const auto record = attempt(data);
  const auto evidence = se::load_archive_clock_evidence(se::clock_evidence_request(record, data));
  // Exactly one reason: a further complaint, say about the journal or the audio, would mean that
  // leaving out the observer had damaged the rest of the evidence.
  ASSERT_EQ(evidence.reasons.size(), 1u);
  EXPECT_EQ(attribution::fallback_reason_name(evidence.reasons[0]), "missing_observer");
  EXPECT_FALSE(evidence.binding);
  const auto diagnostics = core::Json::parse(testing::read_file(se::batch_attempt_diagnostics_path(data, record.id)));
  EXPECT_EQ(diagnostics["speakerEvidence"]["bound"], false);
  EXPECT_EQ(diagnostics["speakerEvidence"]["reasons"], core::Json::array({"missing_observer"}));
  EXPECT_TRUE(diagnostics["sourceDiagnostics"].is_null());
}

// The batch-model policy deriving the stored automatic names again, bound to the evidence as
// the replay loaded it.
class StoredNamesPolicy final : public se::SpeakerPolicyReplay {
 public:
  explicit StoredNamesPolicy(std::vector<storage::AutomaticAssignment> stored) : m_stored(std::move(stored)) {}
  // This source and batch_timeline offer no candidates, which leaves batch_model as the one route
  // by which a stored name can be derived again.
  std::optional<se::PolicyCandidates> source_inference(const attribution::ArchiveClockEvidence&, int) override {
    return std::nullopt;
  }
  std::optional<se::PolicyCandidates> batch_timeline(const attribution::ArchiveClockEvidence&, int) override {
    return std::nullopt;
  }
  std::optional<se::PolicyCandidates> batch_model(const attribution::ArchiveClockEvidence& evidence, const storage::ModelReceipt&,
                                                  const std::optional<storage::WordTiming>&) override {
    // Returns the binding of the evidence as just loaded, not the one stored with the name, so the
    // policy can't hide a difference between the two. The evidence must carry a binding when this
    // is called.
    return se::PolicyCandidates{m_stored, *evidence.binding};
  }

 private:
  std::vector<storage::AutomaticAssignment> m_stored;
};

// Set by the parent for its child processes. It both names the shared work folder and switches the
// child case on; in an ordinary run of the whole binary it is absent and the case skips itself.
constexpr const char* kReopenDir = "QV_SPEAKER_REOPEN_DIR";

// Run by AVerifiedNameOutlivesTheProcessUntilItsJournalChanges: one later process opening
// the meeting, with the key kept in a secrets file they share. Writes what it saw.
TEST(SpeakerEvidenceReopenChild, OpensTheMeeting) {
  const char* dir = std::getenv(kReopenDir);
  if (!dir) GTEST_SKIP() << "runs inside SpeakerEvidenceRecordingTest.AVerifiedNameOutlivesTheProcessUntilItsJournalChanges";
  const std::filesystem::path work(dir);
  const std::string id = testing::read_file(work / "meeting");
  const auto root = storage::StorageRoot::account(7, testing::read_file(work / "account-folder"));
  // Installed before the meeting is loaded. The secrets file stays in the work folder between
  // children, so the second process finds the key the first one used and can accept the snapshot
  // it left.
  se::install_speaker_history_secrets(std::make_shared<platform::FileSecretStore>(work / "secrets.json"),
                                      "com.quorvil.test");
  auto names = storage::load_speaker_names(root, id);
  ASSERT_TRUE(names) << names.error().message();
  std::vector<storage::AutomaticAssignment> stored;
  for (const auto& assignment : names->assignments) {
    // Assignments without provenance have nothing to derive again and are left out.
    if (assignment.provenance) stored.push_back(assignment.provenance->assignment);
  }
  se::ScopedSpeakerPolicyReplay policy(std::make_shared<StoredNamesPolicy>(stored));
  // The log lines are the only way to tell the two paths apart, because a snapshot hit and a
  // replay show the same name. The level is lowered before the load so that debug lines get
  // through, and put back before the ASSERTs, which may return early.
  const auto level = spdlog::default_logger()->level();
  spdlog::set_level(spdlog::level::debug);
  testing::LogCapture logs;
  auto state = se::load_speaker_state(root, id);
  spdlog::set_level(level);
  ASSERT_TRUE(state) << state.error().message();
  ASSERT_FALSE(state->lines.empty());
  testing::write_file(work / "seen.json", core::Json{{"speaker", state->lines[0].speaker.value_or("")},
                                                     {"hit", logs.contains("speaker verification snapshot hit")},
                                                     {"replayed", logs.contains("replaying speaker history attempts=1")}}
                                              .dump());
}

// The attempt's first speaker named automatically from the attempt's own bound evidence,
// with the receipt of the model answer it rests on.
void seed_automatic_name(const std::filesystem::path& data, const storage::BatchAttemptRecord& record,
                         const storage::EvidenceBinding& binding) {
  auto provenance = summary::testing::current_automatic_provenance("Dana Li");
  // Stored as unverified, so a later "Dana Li" has to come from the check made by the process that
  // opens the meeting, not from this flag.
  provenance.evidence_verified = false;
  provenance.binding = binding;
  provenance.assignment.identity = storage::SpeakerIdentity{record.id, "speaker_0"};
  storage::SpeakerNames names;
  names.revision = 1;
  names.assignments.push_back({provenance.assignment.identity, storage::DecisionKind::Automatic, "Dana Li", provenance});
  testing::write_file(data / "speaker_names.json", storage::serialize_speaker_names(names));
  // StoredNamesPolicy ignores the receipt it is given, so the verdict inside can be empty without
  // losing the name.
  testing::write_file(se::model_receipt_path(data, record.id),
                      R"({"evidenceSha256":"ab12","useExcerpts":false,"verdict":{"assignments":[]}})");
}

TEST_F(SpeakerEvidenceRecordingTest, AVerifiedNameOutlivesTheProcessUntilItsJournalChanges) {
  using namespace std::chrono_literals;
  const auto data = record(true);
  const auto attempt_record = attempt(data);
  const auto evidence = se::load_archive_clock_evidence(se::clock_evidence_request(attempt_record, data));
  ASSERT_TRUE(evidence.binding);
  auto lines = storage::parse_transcript_lines(testing::read_file(data / "transcript.json"));
  ASSERT_TRUE(lines && !lines->empty());
  // The child reports the speaker of the first line alone, so that line has to belong to the
  // identity that gets the name.
  ASSERT_EQ((*lines)[0].speaker_identity, (storage::SpeakerIdentity{attempt_record.id, "speaker_0"}));
  seed_automatic_name(data, attempt_record, *evidence.binding);

  testing::TempDir work;
  testing::write_file(work / "meeting", data.parent_path().filename().string());
  testing::write_file(work / "account-folder", account_folder(7).string());
  auto reopen = [&] {
    // Removed first, so a child that stops before writing can't pass with the previous child's
    // answer.
    std::filesystem::remove(work / "seen.json");
    // /proc/<pid>/exe is this running test binary, wherever it was built or started from, and the
    // filter keeps the child to its one case.
    auto child = core::ChildProcess::spawn(
        {.argv = {fmt::format("/proc/{}/exe", ::getpid()), "--gtest_filter=SpeakerEvidenceReopenChild.*"},
         .env = {{kReopenDir, work.path().string()}}});
    EXPECT_TRUE(child) << child.error().message;
    if (!child) return core::Json();
    // A child still running after 60 s is terminated, which leaves a status to read either way;
    // the success check then fails for a killed child.
    auto status = child->wait_for(60s);
    if (!status) status = child->terminate(2s);
    EXPECT_TRUE(status->success());
    return core::Json::parse(testing::read_file(work / "seen.json"), nullptr, false);
  };

  // The first process finds no snapshot, so it replays the attempt and writes
  // speaker_history_verified.json. The second accepts that file and skips the replay.
  EXPECT_EQ(reopen(), (core::Json{{"speaker", "Dana Li"}, {"hit", false}, {"replayed", true}}));
  EXPECT_TRUE(std::filesystem::exists(data / "speaker_history_verified.json"));
  EXPECT_EQ(reopen(), (core::Json{{"speaker", "Dana Li"}, {"hit", true}, {"replayed", false}}));

  const auto journal = data / se::clock_journal_name(attempt_record.clock.capture->capture_run_id);
  std::string text = testing::read_file(journal);
  ASSERT_FALSE(text.empty());
  // Flips the lowest bit of the middle byte, so '2' (0x32) would become '3' (0x33). The length
  // stays the same and a check of the file's size would miss it, but the journal's digest no
  // longer equals the one in the binding. The snapshot is then refused, the replay can't confirm
  // the name, and the line falls back to speaker_0.
  text[text.size() / 2] ^= 1;
  testing::write_file(journal, text);
  EXPECT_EQ(reopen(), (core::Json{{"speaker", "speaker_0"}, {"hit", false}, {"replayed", true}}));
}

// A disk whose first flush of the live lines' journal fails with an I/O error.
struct FailingLineJournalFlush : storage::FileSystemSeam {
  std::atomic<int> flushes{0};
  std::error_code sync_data(int fd) override {
    std::error_code unknown;
    // The seam gets a bare descriptor, so the file's name is read from its link under
    // /proc/self/fd. If the link can't be read, the flush goes through as usual.
    const auto file = std::filesystem::read_symlink(fmt::format("/proc/self/fd/{}", fd), unknown);
    // The name is tested before fetch_add, so flushes of other files aren't counted. fetch_add
    // gives the old value: 0 for the first flush, which fails, then 1 and up, which pass.
    if (!unknown && file.filename() == "live_lines.jsonl" && flushes.fetch_add(1) == 0) {
      return std::make_error_code(std::errc::io_error);
    }
    return FileSystemSeam::sync_data(fd);
  }
};

TEST_F(SpeakerEvidenceRecordingTest, ACaptureEndedByAFailingDiskClosesItsClockRun) {
  // Declared before the scoped seam that refers to it, so the seam is taken out before the disk
  // goes.
  FailingLineJournalFlush disk;
  storage::ScopedFileSystemSeam seam(disk);
  auto answer = harness.call("start_recording", {{"sessionName", "Evidence"}}, {}, 60s);
  ASSERT_TRUE(answer && answer->value["success"] == true);
  const std::string id = answer->value["data"]["id"];
  const auto data = account_folder(7) / id / "data";
  // No finish_recording is sent in this case: the failed flush alone has to end the capture and
  // report it.
  ASSERT_TRUE(testing::wait_until([&] { return saw("error"); }, 60s));
  EXPECT_EQ(payloads("error")[0]["code"], "AUDIO_CAPTURE_FAILED");
  EXPECT_GE(disk.flushes.load(), 1);
  // The run record the clock opened with is replaced by a seal without complete metadata.
  const auto index = core::Json::parse(testing::read_file(data / se::kClockIndexName));
  const auto record = data / index["manifest"].get<std::string>();
  // The seal may land after the error event, so it gets its own wait, and the record's text is
  // printed if it never comes.
  ASSERT_TRUE(testing::wait_until([&] { return se::load_clock_seal(record).has_value(); }, 20s))
      << testing::read_file(record);
  const se::RecordedCapture capture{7, id, index["capture"]["recordingGeneration"].get<std::uint64_t>(),
                                    index["capture"]["captureRunId"].get<std::string>()};
  // Compares the whole text, built from the generation and run id that the index names, so a seal
  // for another run or with extra fields fails too.
  EXPECT_EQ(testing::read_file(record), se::sealed_run_record_text(capture, std::nullopt, false));
}

}  // namespace speaker_evidence_recording_test
}  // namespace quorvil::recording
