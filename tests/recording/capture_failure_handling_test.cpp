/*
 * Checks what happens to a recording when its audio sources or its disk fail. A capture on fake
 * devices runs with its event relay, whose failure callback claims the capture, takes its
 * pipeline, saves a recovery copy, pauses the meeting, tells the user and then writes a
 * diagnostics file. The fixture stands in for the application: it holds the pipeline, the claimed
 * flag and the published events under one mutex. Some tests drive the whole path through the relay
 * and wait for its effects, others call the failure handling directly and can check as soon as it
 * returns.
 */
#include "recording/capture_failure_handling.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "support/store_fixture.h"
#include "capture/source_capture.h"
#include "platform/audio/fake/fake_audio_backend.h"
#include "recording/capture_event_relay.h"
#include "recording/capture_failure_diagnostics.h"
#include "sessions/session_manager.h"
#include "sessions/session_updates.h"
#include "shell/headless/headless_shell.h"
#include "storage/file_system_seam.h"
#include "storage/session_record.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/wait.h"

namespace quorvil::recording {
namespace {

using namespace std::chrono_literals;
namespace fake = platform::audio::fake;
namespace fs = std::filesystem;
using platform::audio::SampleFormat;
using platform::audio::StreamFault;

// Gives the longer flows here a limit of 60 seconds in place of the default of testing::run.
template <class T>
T run_within_a_minute(core::Task<T> task) {
  return testing::run(std::move(task), 60s);
}

class CaptureFailureHandlingTest : public sessions::StoreTest {
 protected:
  void SetUp() override {
    storage::set_active_account_scope(kUser);
    shell.set_event_observer([this](const shell::EmittedEvent& e) {
      std::lock_guard lock(mutex);
      emitted.push_back(e);
    });
    for (auto* endpoint : {&audio->microphone(), &audio->system_output()}) {
      fake::FakeDevice device;
      // The two fake endpoints differ in their device id alone: 1 for the microphone and 2 for the
      // system output.
      device.id = endpoint == &audio->microphone() ? 1 : 2;
      device.format = {16000, 1, SampleFormat::F32};
      device.signal = fake::FakeSignal::sine(440, 0.3f);
      device.speed = 4;
      endpoint->set_device(device);
    }
    services.audio = audio;
    services.limits.task_join = 2s;
    services.limits.abort_grace = 500ms;
    // Three short delays stand for three attempts to restart a lost source. The test that unplugs
    // both devices queues the same number of start failures, so the two numbers must change
    // together.
    services.limits.recovery_delays = {20ms, 20ms, 20ms};
    services.limits.recovery_poll = 5ms;
    config.mode = capture::AsrMode::Batch;

    manager = std::make_shared<sessions::SessionManager>(root());
    auto created = run_within_a_minute(manager->create_session_record(std::string("Interrupted")));
    ASSERT_TRUE(created);
    meeting = created->id;
    ASSERT_TRUE(run_within_a_minute(manager->change_run_state(sessions::RunStateChange::Resume)));
    // The manager's run state and the state in the stored record are set separately, and the tests
    // later check them separately: paused in the manager, error on disk.
    ASSERT_TRUE(sessions::update_session_state(root(), meeting, storage::SessionState::Recording));
    folder = account_folder(kUser) / meeting;
  }
  void TearDown() override {
    // Waits for the capture's source threads to end, so that none of them runs on into the next
    // test.
    EXPECT_TRUE(testing::wait_until([] { return capture::running_source_threads() == 0; }));
  }

  // Builds a context for generation 3, which matches the fixture's counter until a test changes
  // it. Several callbacks hold a pointer to the fixture, so a context must not be used after the
  // fixture is gone.
  CaptureFailureContext context() {
    CaptureFailureContext c;
    c.app = host::AppHandle{&shell, nullptr};
    c.manager = manager;
    c.session_id = meeting;
    c.generation = 3;
    c.current_generation = [g = generation] { return g->load(); };
    c.control_lock = control;
    c.claim_capture = [this] { return claim(this); };
    c.take_pipeline = [this] { return take(this); };
    c.stop_transcript_autosave = []() -> core::Task<bool> { return stopped_in_time(); };
    c.settle_ui = [this] { ++ui_settled; };
    c.app_version = "9.9.9";
    return c;
  }
  static core::Task<bool> stopped_in_time() { co_return true; }
  // Lets one caller through: the first sets the flag and gets the start information, a later one
  // gets nullopt. It also gives nullopt when there is no pipeline. Nothing is awaited while the
  // mutex is held, so the lock never spans a suspension.
  static core::Task<std::optional<CaptureStartInfo>> claim(CaptureFailureHandlingTest* self) {
    std::lock_guard lock(self->mutex);
    if (self->claimed || !self->pipeline) co_return std::nullopt;
    self->claimed = true;
    co_return CaptureStartInfo{capture::CaptureSource::Mix, capture::AsrMode::Batch, std::nullopt, kUser};
  }
  // Moves the pipeline out and leaves null behind, so from then on kept() returns 0 and claim()
  // finds nothing to claim.
  static core::Task<std::unique_ptr<capture::AudioPipelineHandle>> take(CaptureFailureHandlingTest* self) {
    std::lock_guard lock(self->mutex);
    co_return std::move(self->pipeline);
  }
  std::vector<shell::EmittedEvent> named(std::string_view name) {
    std::lock_guard lock(mutex);
    std::vector<shell::EmittedEvent> out;
    for (const auto& e : emitted) {
      if (e.event == name) out.push_back(e);
    }
    return out;
  }
  // Hands the started capture to the fixture and runs its event relay with the failure
  // handling; the relay has been told that the start completed.
  struct RunningRelay {
    RelayStartSender start;
    core::JoinHandle<> task;
  };
  // The order matters here. The event receiver is moved out of the handle first, the start signal
  // is made from it, and the handle is put into the fixture before the relay is spawned, so that a
  // failure arriving at once already finds a pipeline to claim.
  RunningRelay relay_capture(std::unique_ptr<capture::AudioPipelineHandle> started) {
    CaptureEventRelay relay;
    relay.app = host::AppHandle{&shell, nullptr};
    relay.manager = manager;
    relay.session_id = meeting;
    relay.generation = 3;
    relay.current_generation = [g = generation] { return g->load(); };
    relay.control_lock = control;
    relay.events = std::move(started->events);
    auto [start_tx, start_rx] = make_relay_start_signal(relay.events);
    relay.start = std::move(start_rx);
    {
      std::lock_guard lock(mutex);
      pipeline = std::move(started);
    }
    // The context is built once and kept inside the callback, so it lives as long as the relay
    // holds that callback.
    relay.handle_failure = [ctx = context()](capture::SourceFailureEvent failure) { return handle_capture_failure(failure, ctx); };
    auto task = core::JoinHandle<>::spawn(run_capture_event_relay(std::move(relay)));
    EXPECT_TRUE(start_tx.try_send(RelayStart{}));
    return {std::move(start_tx), std::move(task)};
  }
  // Gives 0 once the failure handling has taken the pipeline, so it is of use only while the
  // capture is still running.
  std::size_t kept() {
    std::lock_guard lock(mutex);
    if (!pipeline) return 0;
    return pipeline->kept_pcm->size();
  }

  // The account scope, the meeting folder and the claimed start information use this one id. With
  // different ids the tests would look for the saved files in another account's folder.
  static constexpr storage::UserId kUser = 5;
  shell::HeadlessShell shell;
  std::mutex mutex;
  std::vector<shell::EmittedEvent> emitted;
  std::shared_ptr<fake::FakeAudioBackend> audio = std::make_shared<fake::FakeAudioBackend>();
  capture::CaptureServices services;
  capture::AudioPipelineConfig config = capture::default_audio_pipeline_config();
  std::shared_ptr<sessions::SessionManager> manager;
  std::string meeting;
  fs::path folder;
  std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(3);
  core::AsyncMutex control_mutex;
  core::AsyncMutex* control = &control_mutex;
  std::unique_ptr<capture::AudioPipelineHandle> pipeline;
  // Guarded by the mutex in claim(), and reset by the disk test before each of its runs.
  bool claimed = false;
  int ui_settled = 0;
};

TEST_F(CaptureFailureHandlingTest, BothSourcesLostSavesTheRecoveryCopyAndTellsTheUserOnce) {
  testing::LogCapture logs;
  auto started = run_within_a_minute(start_audio_pipeline(config, services));
  ASSERT_TRUE(started) << started.error().display();
  auto [start_tx, task] = relay_capture(std::move(*started));
  ASSERT_TRUE(testing::wait_until([&] { return kept() > 16000; }));

  // For each device the start failures are queued before the stream breaks. In the other order,
  // the first restart after 20 ms could find a working device and the source would recover.
  for (auto* endpoint : {&audio->microphone(), &audio->system_output()}) {
    for (int i = 0; i < 3; ++i) endpoint->fail_next_start(fake::StartFault::BuildFails, "gone");
    endpoint->fail({StreamFault::Kind::Stream, {}, {}, "unplugged"});
  }
  ASSERT_TRUE(testing::wait_until([&] { return named("error").size() == 1; }, 20s));
  auto error = named("error")[0].payload;
  EXPECT_EQ(error["code"], "AUDIO_CAPTURE_FAILED");
  // Only the end of the message is compared, so the test does not depend on what stands before it.
  EXPECT_TRUE(error["message"].get<std::string>().ends_with(
      "Audio capture stopped unexpectedly. Partial audio and any available transcript were saved on this computer. "
      "Finish this recording to process the saved capture, then start a new recording. The recording is incomplete."))
      << error.dump();
  EXPECT_FALSE(error.contains("sessionId"));

  // The copy is the one the recovery check accepts, and the meeting is paused, "error" on disk.
  auto verified = storage::verify_capture_recovery(root(), meeting);
  ASSERT_TRUE(verified) << verified.error().message();
  ASSERT_TRUE(*verified);
  // The wait above let more than 16000 build up before the devices failed, so a copy that held
  // only the last moments would not pass.
  EXPECT_GT((*verified)->pcm_bytes, 16000u);
  EXPECT_EQ((*verified)->generation, 3u);
  EXPECT_TRUE((*verified)->drain_complete);
  EXPECT_TRUE(fs::exists(folder / "audio" / "0001.wav"));
  EXPECT_TRUE(fs::exists(folder / "data" / "realtime_transcript.json"));
  EXPECT_EQ(storage::load_session_metadata(root(), meeting)->state, storage::SessionState::Error);
  EXPECT_EQ(run_within_a_minute(manager->current_session_state()), storage::SessionState::Paused);
  EXPECT_EQ(ui_settled, 1);
  ASSERT_EQ(named("session:state_changed").size(), 1u);
  EXPECT_EQ(named("session:state_changed")[0].payload["state"], "paused");

  // The diagnostics file is written after the user was told.
  const auto diagnostics_path = folder / "data" / std::string(kDiagnosticsFile);
  ASSERT_TRUE(testing::wait_until([&] { return fs::exists(diagnostics_path); }));
  std::ifstream in(diagnostics_path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(text.empty());
  EXPECT_LE(text.size(), kDiagnosticsLimit);
  auto diagnostics = core::Json::parse(text);
  EXPECT_EQ(diagnostics["recoverySaveStatus"], "saved");
  EXPECT_EQ(diagnostics["appVersion"], "9.9.9");
  // Ties the two records together: the size in the diagnostics must be the size that the recovery
  // check read from the saved copy.
  EXPECT_EQ(diagnostics["savedPcmBytes"], (*verified)->pcm_bytes);
  EXPECT_EQ(logs.count("capture failure diagnostics reason="), 1u);

  // A second report for the same capture finds it claimed and does nothing.
  run_within_a_minute(handle_capture_failure(capture::SourceFailureEvent{capture::CaptureFailureKind::of(capture::CaptureFailureTag::DeviceStream), 1}, context()));
  // The direct call above has returned, so no wait is needed: a second error event would already
  // be in the list.
  EXPECT_EQ(named("error").size(), 1u);
  start_tx.reset();
  EXPECT_TRUE(run_within_a_minute(task.wait_for(10s)));
}

TEST_F(CaptureFailureHandlingTest, AFailureOfAnotherCaptureDoesNothing) {
  {
    // With a pipeline in place and claimed still false, a claim would succeed. The flag staying
    // false below therefore shows that the report was turned away before the claim, because the
    // context carries 3 and the counter says 4.
    std::lock_guard lock(mutex);
    pipeline = std::make_unique<capture::AudioPipelineHandle>();
  }
  generation->store(4);  // a cancel or a new start came in between
  run_within_a_minute(handle_capture_failure(capture::SourceFailureEvent{capture::CaptureFailureKind::of(capture::CaptureFailureTag::DeviceStream), 1}, context()));
  EXPECT_TRUE(named("error").empty());
  EXPECT_FALSE(claimed);
  EXPECT_EQ(run_within_a_minute(manager->current_session_state()), storage::SessionState::Recording);
  EXPECT_FALSE(fs::exists(folder / "data" / std::string(kDiagnosticsFile)));
}

TEST_F(CaptureFailureHandlingTest, ACaptureWithNothingBufferedReportsAFailedSave) {
  {
    std::lock_guard lock(mutex);
    pipeline = std::make_unique<capture::AudioPipelineHandle>();
  }
  // Pauses the meeting before the failure is reported, so the handling meets a meeting that needs
  // no further pause, while the record on disk still has to change to error.
  ASSERT_TRUE(run_within_a_minute(manager->change_run_state(sessions::RunStateChange::Pause)));
  run_within_a_minute(handle_capture_failure(capture::SourceFailureEvent{capture::CaptureFailureKind::of(capture::CaptureFailureTag::DeviceStream), 1}, context()));
  ASSERT_EQ(named("error").size(), 1u);
  EXPECT_TRUE(named("error")[0].payload["message"].get<std::string>().ends_with(
      "Quorvil could not save a complete recovery copy. Keep this app open and try Finish to save the captured audio "
      "and transcript before restarting. The recording is incomplete."));
  // Already paused: no second pause is published.
  EXPECT_TRUE(named("session:state_changed").empty());
  EXPECT_EQ(storage::load_session_metadata(root(), meeting)->state, storage::SessionState::Error);
  std::ifstream in(folder / "data" / std::string(kDiagnosticsFile));
  auto diagnostics = core::Json::parse(std::string((std::istreambuf_iterator<char>(in)), {}));
  EXPECT_EQ(diagnostics["recoverySaveStatus"], "no_data");
  // Zero and not null: the buffer was there to be counted and held nothing.
  EXPECT_EQ(diagnostics["bufferedPcmBytes"], 0);
}


// A disk that fills up or fails under the recording: at the audio file's append, at its flush,
// and (with the first) at the recovery copy's rename.
struct FailingDisk : storage::FileSystemSeam {
  // Atomic because the test switches it while the capture's own threads are calling the functions
  // below.
  std::atomic<bool> armed{false};
  // An error code left at its default is zero and converts to false, so that operation goes
  // through to the real file system even when armed.
  std::error_code write_error, sync_error, rename_error;
  std::error_code write(int fd, std::string_view bytes) override {
    // Returns the error without writing any part of the bytes, so the file keeps exactly what it
    // had before.
    return armed && write_error ? write_error : FileSystemSeam::write(fd, bytes);
  }
  std::error_code sync_data(int fd) override { return armed && sync_error ? sync_error : FileSystemSeam::sync_data(fd); }
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    return armed && rename_error ? rename_error : FileSystemSeam::rename(from, to);
  }
};

TEST_F(CaptureFailureHandlingTest, AFailingDiskEndsTheCaptureWithAStorageFailureAndLosesNothingOnDisk) {
  const auto no_space = std::make_error_code(std::errc::no_space_on_device);
  const auto io = std::make_error_code(std::errc::io_error);
  const struct {
    const char* name;
    std::error_code write_error, sync_error, rename_error;
    const char* status;
  } cases[] = {
      {"full disk at the append", no_space, {}, {}, "saved"},
      {"failing disk at the flush", {}, io, {}, "saved"},
      {"full disk, and the recovery copy cannot be written", no_space, {}, io, "io_failed"},
  };
  // Each run starts a new capture for the same meeting, so the state that the previous run left
  // behind has to be undone first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mutex);
      emitted.clear();
      claimed = false;
    }
    // True for every case but the first, whose meeting is fresh from SetUp. Later cases remove the
    // old files, because a diagnostics file left from the run before would end the wait for it at
    // once, and they put both the record and the manager back to recording.
    if (&c != cases) {
      fs::remove_all(folder / "audio");
      fs::remove_all(folder / "data");
      ASSERT_TRUE(sessions::update_session_state(root(), meeting, storage::SessionState::Recording));
      ASSERT_TRUE(run_within_a_minute(manager->change_run_state(sessions::RunStateChange::Resume)));
    }
    FailingDisk disk;
    // The errors are set before the seam is installed, but nothing fails until armed is set, so
    // the capture can start and write real audio.
    disk.write_error = c.write_error;
    disk.sync_error = c.sync_error;
    disk.rename_error = c.rename_error;
    // Declared after disk and so destroyed before it: the seam never outlives the object it refers
    // to.
    storage::ScopedFileSystemSeam seam(disk);
    config.meeting_folder = folder;
    auto started = run_within_a_minute(start_audio_pipeline(config, services));
    ASSERT_TRUE(started) << started.error().display();
    auto [start_tx, task] = relay_capture(std::move(*started));
    ASSERT_TRUE(testing::wait_until([&] { return kept() > 16000; }));

    // What is on disk when the disk starts failing.
    disk.armed = true;
    std::ifstream in(folder / "audio" / "capture.pcm", std::ios::binary);
    // Read after arming. Writes may still arrive, above all in the flush case where appends keep
    // working, so this is a prefix of the final audio, and the checks below compare prefixes and
    // use "at least".
    const std::string on_disk((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(on_disk.size(), 0u);

    ASSERT_TRUE(testing::wait_until([&] { return named("error").size() == 1; }, 20s));
    EXPECT_EQ(named("error")[0].payload["code"], "AUDIO_CAPTURE_FAILED");
    // Disarmed only after the error event. Any sooner, the rename of the third case could succeed
    // and its status would not be io_failed.
    disk.armed = false;
    const auto diagnostics_path = folder / "data" / std::string(kDiagnosticsFile);
    ASSERT_TRUE(testing::wait_until([&] { return fs::exists(diagnostics_path); }));
    std::ifstream diagnostics_file(diagnostics_path);
    auto diagnostics = core::Json::parse(std::string((std::istreambuf_iterator<char>(diagnostics_file)), {}));
    EXPECT_EQ(diagnostics["failure"]["reason"]["kind"], "storage_write");
    // The diagnostics name the error that ended the capture. In the third case that is the full
    // disk from the append, not the I/O error that later stopped the recovery copy.
    EXPECT_EQ(diagnostics["failure"]["reason"]["errno"], (c.write_error ? c.write_error : c.sync_error).value());
    EXPECT_EQ(diagnostics["recoverySaveStatus"], c.status);

    auto verified = storage::verify_capture_recovery(root(), meeting);
    // Wrapped in a string because status is a char pointer, and comparing two pointers would not
    // compare the text.
    if (std::string(c.status) == "saved") {
      // The copy holds what was on disk and what came after it, and the audio file is gone.
      ASSERT_TRUE(verified && *verified);
      EXPECT_GE((*verified)->pcm_bytes, on_disk.size());
      std::ifstream wav_in(folder / "audio" / "0001.wav", std::ios::binary);
      const std::string wav((std::istreambuf_iterator<char>(wav_in)), {});
      // Skips the 44 bytes of the WAV header. With 32000 bytes on disk, bytes 44 to 32043 of the
      // WAV file must equal them. EXPECT_TRUE keeps the binary data out of a failure message.
      EXPECT_TRUE(wav.substr(44, on_disk.size()) == on_disk);
      EXPECT_FALSE(fs::exists(folder / "audio" / "capture.pcm"));
    } else {
      // Without a copy the audio file stays for the next start.
      EXPECT_FALSE(verified && *verified);
      std::ifstream kept_in(folder / "audio" / "capture.pcm", std::ios::binary);
      const std::string still((std::istreambuf_iterator<char>(kept_in)), {});
      // The raw file may have grown since it was read, so only its beginning is compared.
      EXPECT_TRUE(still.substr(0, on_disk.size()) == on_disk);
    }
    // The relay has to finish inside the loop body, while disk and its seam still exist.
    start_tx.reset();
    EXPECT_TRUE(run_within_a_minute(task.wait_for(10s)));
  }
}

}  // namespace
}  // namespace quorvil::recording
