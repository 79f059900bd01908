/*
 * Saves drained captures into real meeting folders under a temporary directory, then judges the
 * result by the returned status, the files on disk and the stored meeting state. The fixture
 * creates a meeting and a request that would succeed, and the tests spoil one part of that request
 * or folder before saving. A second fixture reuses the meeting to check the diagnostics file
 * written after a capture failure, and the last test checks the message shown to the user for each
 * save status.
 */
#include "capture/capture_recovery_copy.h"

#include <gtest/gtest.h>

#include <fstream>

#include "recording/capture_failure_diagnostics.h"
#include "recording/recording_preparations.h"
#include "sessions/session_creation.h"
#include "sessions/session_updates.h"
#include "storage/session_record.h"
#include "support/temp_dir.h"

namespace quorvil::capture {
namespace {

namespace fs = std::filesystem;
using storage::RecoverySaveStatus;
using storage::SessionState;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string rather than an error.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The members are public because the lambdas in the case table reach them through a
// RecoveryCopyTest reference, which protected access would refuse from inside a derived test
// class.
class RecoveryCopyTest : public ::testing::Test {
 public:
  // Also called by hand from the case table, so it must replace the meeting id, the folder and the
  // request fields on each call. The temporary directory and the identity flag are not reset here.
  void SetUp() override {
    fs::create_directories(dir.path() / "sessions");
    auto created = sessions::create_session_storage(root, "Standup", false);
    ASSERT_TRUE(created) << created.error().message();
    meeting = created->id;
    folder = dir.path() / "sessions" / meeting;
    request.root = root;
    request.session_id = meeting;
    request.generation = 9;
    request.drain_complete = true;
    // The lambda reads the member when it is called, so a test can make the capture outdated after
    // SetUp by setting identity to false.
    request.identity_current = [this] { return identity; };
    DrainedCapture drained;
    // The length is even because the samples are 16 bits wide; the odd PCM case relies on that
    // when it adds one byte to reach 3201. Values wrap at 256, for example i = 37 gives 259 and is
    // stored as 3.
    for (int i = 0; i < 3200; ++i) drained.pcm.push_back(static_cast<std::uint8_t>(i * 7));
    drained.lines.push_back(line("l1", "Hello there"));
    drained.lines.push_back(line("l2", "Second line"));
    request.drained = drained;
  }
  static storage::TranscriptLine line(std::string id, std::string text) {
    storage::TranscriptLine l;
    l.id = std::move(id);
    l.text = std::move(text);
    l.timestamp = 1000;
    l.is_final = true;
    return l;
  }
  RecoverySaveStatus save() { return storage::recovery_save_status(save_capture_recovery_copy(request)); }
  // Dereferences the loaded record without a check, so it may only be used while the meeting
  // folder still holds a readable record.
  SessionState stored_state() { return storage::load_session_metadata(root, meeting)->state; }
  void set_state(SessionState state) { ASSERT_TRUE(sessions::update_session_state(root, meeting, state)); }

  // Must stay ahead of root, whose initialiser uses this path; members are initialised in the
  // order they are declared.
  testing::TempDir dir;
  storage::StorageRoot root = storage::StorageRoot::fixed(dir.path() / "sessions");
  std::string meeting;
  fs::path folder;
  bool identity = true;
  RecoveryCopyRequest request;
};

TEST_F(RecoveryCopyTest, ACompleteCopyIsAcceptedByTheRecoveryCheck) {
  auto saved = save_capture_recovery_copy(request);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(storage::recovery_save_status(saved), RecoverySaveStatus::Saved);
  EXPECT_EQ(saved->pcm_bytes, 3200u);
  EXPECT_EQ(saved->transcript_lines, 2u);
  EXPECT_EQ(saved->generation, 9u);
  // The check reads the copy back from disk on its own, so equality with the returned receipt
  // shows that what was reported is what was written.
  auto verified = storage::verify_capture_recovery(root, meeting);
  ASSERT_TRUE(verified) << verified.error().message();
  ASSERT_TRUE(*verified);
  EXPECT_EQ(**verified, *saved);
  EXPECT_EQ(stored_state(), SessionState::Error);
  // 3200 bytes of samples plus the 44 bytes of a plain PCM WAV header.
  EXPECT_EQ(fs::file_size(folder / "audio" / "0001.wav"), 3244u);

  // The same capture handled again over the intact checkpoint writes nothing and still counts.
  const auto wav_time = fs::last_write_time(folder / "audio" / "0001.wav");
  // Both times are taken before the next two saves and compared after them, so neither the refused
  // save nor the repeated one may touch these files.
  const auto receipt_time = fs::last_write_time(folder / "data" / "capture_interruption.json");
  request.drain_complete = false;
  EXPECT_EQ(save(), RecoverySaveStatus::InvalidCheckpoint);  // the receipt differs
  request.drain_complete = true;
  EXPECT_EQ(save(), RecoverySaveStatus::Saved);
  EXPECT_EQ(fs::last_write_time(folder / "audio" / "0001.wav"), wav_time);
  EXPECT_EQ(fs::last_write_time(folder / "data" / "capture_interruption.json"), receipt_time);

  // ... but not beside a meeting record that does not say error.
  set_state(SessionState::Paused);
  // The files are still intact here. The stored state alone makes the checkpoint invalid, because
  // a finished copy goes together with a meeting marked Error.
  EXPECT_EQ(save(), RecoverySaveStatus::InvalidCheckpoint);
}

TEST_F(RecoveryCopyTest, AnIncompleteDrainIsSavedAsIncomplete) {
  request.drain_complete = false;
  EXPECT_EQ(save(), RecoverySaveStatus::Incomplete);
  EXPECT_TRUE(fs::exists(folder / "data" / "capture_interruption.json"));
}

// Each case spoils one thing in an otherwise good request and expects its own status, with no
// receipt and no audio file left in the meeting folder.
TEST_F(RecoveryCopyTest, CopiesThatMustNotBeWritten) {
  struct Case {
    const char* name;
    std::function<void(RecoveryCopyTest&)> prepare;
    RecoverySaveStatus status;
  };
  const std::vector<Case> cases = {
      {"no drained copy", [](RecoveryCopyTest& t) { t.request.drained.reset(); }, RecoverySaveStatus::InvalidCheckpoint},
      {"capture no longer current", [](RecoveryCopyTest& t) { t.identity = false; }, RecoverySaveStatus::Stale},
      {"odd PCM", [](RecoveryCopyTest& t) { t.request.drained->pcm.push_back(1); }, RecoverySaveStatus::InvalidCheckpoint},
      {"final transcript present",
       [](RecoveryCopyTest& t) { std::ofstream(t.folder / "data" / "transcript.json") << "[]"; }, RecoverySaveStatus::Stale},
      {"meeting already finished", [](RecoveryCopyTest& t) { t.set_state(SessionState::Ready); }, RecoverySaveStatus::Stale},
      {"meeting folder gone", [](RecoveryCopyTest& t) { fs::remove_all(t.folder); }, RecoverySaveStatus::IoFailed},
      {"id not a plain name", [](RecoveryCopyTest& t) { t.request.session_id = "../x"; }, RecoverySaveStatus::InvalidCheckpoint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp leaves this flag alone, so without the reset the cases after the outdated capture
    // would all be reported as Stale.
    identity = true;
    SetUp();  // a fresh meeting folder
    c.prepare(*this);
    EXPECT_EQ(save(), c.status);
    // folder still names the real meeting when the case changed only the request id, so these
    // checks look at the meeting that SetUp created.
    EXPECT_FALSE(fs::exists(folder / "data" / "capture_interruption.json"));
    EXPECT_FALSE(fs::exists(folder / "audio" / "0001.wav"));
  }
}

TEST_F(RecoveryCopyTest, AnotherAudioFileIsLeftUntouched) {
  // An ofstream creates no folders; without this the foreign file would silently not be written
  // and the test would prove nothing.
  fs::create_directories(folder / "audio");
  std::ofstream(folder / "audio" / "0001.wav") << "something else";
  EXPECT_EQ(save(), RecoverySaveStatus::InvalidCheckpoint);
  EXPECT_EQ(read_all(folder / "audio" / "0001.wav"), "something else");
  // The state has not become Error, so a refused copy must leave the meeting record alone as well
  // as the audio file.
  EXPECT_EQ(stored_state(), SessionState::Recording);
}

TEST_F(RecoveryCopyTest, NothingCapturedRewritesOnlyTheMeetingRecord) {
  // An empty DrainedCapture is still a drained capture and gives NoData. Resetting the optional
  // instead means there is no drained copy, which the case table expects to be InvalidCheckpoint.
  request.drained = DrainedCapture{};
  auto saved = save_capture_recovery_copy(request);
  EXPECT_EQ(storage::recovery_save_status(saved), RecoverySaveStatus::NoData);
  EXPECT_EQ(stored_state(), SessionState::Error);
  EXPECT_FALSE(fs::exists(folder / "data" / "realtime_transcript.json"));
  EXPECT_FALSE(fs::exists(folder / "data" / "capture_interruption.json"));
}

TEST_F(RecoveryCopyTest, LinesWithoutAudioAreACopyWithoutAudioFile) {
  request.drained->pcm.clear();
  EXPECT_EQ(save(), RecoverySaveStatus::Saved);
  EXPECT_FALSE(fs::exists(folder / "audio" / "0001.wav"));
  auto verified = storage::verify_capture_recovery(root, meeting);
  // Two layers are checked: the verification ran without an error, and it found a recovery copy.
  ASSERT_TRUE(verified && *verified);
  EXPECT_EQ((*verified)->transcript_lines, 2u);
}

class DiagnosticsTest : public RecoveryCopyTest {
 protected:
  // Leaves the resources at start and the saved byte and line counts unset, which the key order
  // test expects to see as null values rather than missing keys.
  recording::CaptureFailureDiagnostics record() {
    recording::CaptureFailureDiagnostics d;
    d.process_id = 4242;
    d.app_version = "1.2.3";
    d.generation = 9;
    d.failure = SourceFailureEvent{CaptureFailureKind::queue_full(CaptureInput::System), 1700000000000};
    d.capture_source = CaptureSource::Mix;
    d.asr_mode = AsrMode::Realtime;
    // Sampled without a folder, so the volume's free space has no value; the next sample names the
    // meeting folder and must have a number.
    d.resources_when_failure_handled = recording::sample_system_resources(std::nullopt);
    d.resources_after_recovery = recording::sample_system_resources(folder);
    d.buffered_pcm_bytes = 3200;
    d.buffered_transcript_lines = 2;
    d.drain_complete = true;
    d.recovery_save_status = RecoverySaveStatus::NoSpace;
    d.recovery_save_os_error = 28;
    return d;
  }
};

TEST_F(DiagnosticsTest, TheFileIsCompactJsonInItsKeyOrder) {
  auto data = recording::resolve_diagnostics_dir(root, meeting, [] { return true; });
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, folder / "data");
  // The writer returns a failure, so an empty result means success.
  EXPECT_FALSE(write_capture_failure_diagnostics(*data, record()));
  const auto text = read_all(folder / "data" / "capture_failure_diagnostics.json");
  EXPECT_LE(text.size(), recording::kDiagnosticsLimit);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  auto json = core::Json::parse(text);
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  // This order is not alphabetical, so the comparison only holds while core::Json walks the keys
  // in the order they were parsed.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "processId", "appVersion", "generation", "failure",
                                            "captureSource", "asrMode", "resourcesAtStart",
                                            "resourcesWhenFailureHandled", "resourcesAfterRecovery", "bufferedPcmBytes",
                                            "bufferedTranscriptLines", "drainComplete", "recoverySaveStatus",
                                            "recoverySaveOsError", "savedPcmBytes", "savedTranscriptLines"}));
  EXPECT_EQ(json["version"], 1);
  EXPECT_EQ(json["asrMode"], "realtime");
  EXPECT_EQ(json["recoverySaveStatus"], "no_space");
  EXPECT_EQ(json["recoverySaveOsError"], 28);
  EXPECT_TRUE(json["resourcesAtStart"].is_null());
  EXPECT_TRUE(json["savedPcmBytes"].is_null());
  EXPECT_TRUE(json["resourcesWhenFailureHandled"]["sessionVolumeAvailableBytes"].is_null());
  EXPECT_TRUE(json["resourcesAfterRecovery"]["sessionVolumeAvailableBytes"].is_number());
  // No temporary file is left behind.
  int entries = 0;
  // The count of one also depends on a new meeting starting with an empty data folder.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder / "data")) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(DiagnosticsTest, ARecordBeyondTheLimitIsNotWritten) {
  auto big = record();
  // The version text alone uses up the whole limit, so the keys and quotes around it push the
  // record over.
  big.app_version = std::string(recording::kDiagnosticsLimit, 'v');
  auto failed = write_capture_failure_diagnostics(folder / "data", big);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->stage, "size");
  EXPECT_FALSE(fs::exists(folder / "data" / "capture_failure_diagnostics.json"));
}

TEST_F(DiagnosticsTest, TheFolderIsResolvedOnlyForTheCurrentCapture) {
  auto stale = recording::resolve_diagnostics_dir(root, meeting, [] { return false; });
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().stage, "identity");
  auto missing = recording::resolve_diagnostics_dir(root, "gone", [] { return true; });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (storage::FailedStage{ENOENT, "directory"}));
  // The meeting exists and the capture is current, so the kind of root is the only thing left to
  // refuse. A fixed root is accepted, one that follows the active account is not.
  auto unscoped = recording::resolve_diagnostics_dir(storage::StorageRoot::active_account(dir.path()), meeting, [] { return true; });
  ASSERT_FALSE(unscoped);
  EXPECT_EQ(unscoped.error().stage, "scope");
}

TEST(CaptureFailureMessageTest, TheTextFollowsWhatWasSaved) {
  using S = RecoverySaveStatus;
  // Shared by the statuses that leave no usable copy: NoData, InvalidCheckpoint and NoSpace.
  const std::string failed =
      "Audio capture stopped unexpectedly. Quorvil could not save a complete recovery copy. Keep this app open and "
      "try Finish to save the captured audio and transcript before restarting. The recording is incomplete.";
  struct Case {
    S status;
    bool pcm;
    std::string starts;
  };
  // The flag for saved audio changes the wording of a Saved result. The expected texts are
  // prefixes, so the remainder of those messages is not pinned here.
  const std::vector<Case> cases = {
      {S::Saved, true, "Audio capture stopped unexpectedly. Partial audio and any available transcript were saved"},
      {S::Saved, false, "Audio capture stopped unexpectedly. The available transcript was saved on this computer;"},
      {S::Incomplete, true, "Audio capture stopped unexpectedly. An incomplete snapshot was saved,"},
      {S::NoData, false, failed},
      {S::InvalidCheckpoint, false, failed},
      {S::NoSpace, true, failed},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(recording::capture_failure_message(c.status, c.pcm, std::nullopt).starts_with(c.starts));
  }
  // The limit is 5 GiB, or 5368709120 bytes, and is exclusive: one byte less puts the storage
  // advice in front, exactly that amount does not. An unknown amount, as in the table above, adds
  // no advice either.
  EXPECT_EQ(recording::capture_failure_message(S::NoSpace, false, (5ull << 30) - 1),
            "Your computer is running low on storage. Free up space before recording again. " + failed);
  EXPECT_EQ(recording::capture_failure_message(S::NoSpace, false, 5ull << 30), failed);
}

}  // namespace
}  // namespace quorvil::capture
