// A failure report handed in from outside the capture's own event stream: it reaches the
// handling of the capture it names, and only that one; the reason reserved for tests only
// while the recording-interruption check case is installed.
#include "recording/capture_failure_entry.h"

#include <gtest/gtest.h>

#include "host/recording_generation.h"
#include "sealed_case/ui_check_case.h"
#include "storage/storage_root.h"
#include "support/recording_app.h"

namespace quorvil::recording {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class CaptureFailureEntryTest : public RecordingTest {
 protected:
  void TearDown() override {
    sealed_case::clear_ui_check_case();
    stop_everything();
  }
  void install_case(int which) {
    sealed_case::clear_ui_check_case();
    sealed_case::UiCheckCase record;
    record.which = which;
    record.root = fs::temp_directory_path();
    ASSERT_TRUE(sealed_case::init_capture_check_state(record));
  }
  void inject(const std::string& session, std::uint64_t generation,
              capture::CaptureFailureTag tag = capture::CaptureFailureTag::ControlledTestFault) {
    capture::SourceFailureEvent failure{capture::CaptureFailureKind::of(tag), 1700000000000};
    ASSERT_TRUE(core::Runtime::global().block_on(handle_capture_failure(harness.app(), session, generation, failure),
                                                 60s));
  }
  std::size_t kept() {
    auto read = [](capture::AudioPipelineState* state) -> core::Task<std::size_t> {
      auto locked = co_await state->lock();
      co_return locked ? locked.get()->kept_pcm->size() : 0;
    };
    return core::Runtime::global().block_on(read(&harness.states().state<capture::AudioPipelineState>()), 10s).value_or(0);
  }
  storage::SessionState state() { return core::Runtime::global().block_on(manager().current_session_state(), 10s).value(); }
};

TEST_F(CaptureFailureEntryTest, OnlyTheNamedCaptureInTheInterruptionCaseIsInterrupted) {
  use_realtime_peer();
  // The whole meeting's audio is kept only when batch transcription follows.
  settings::AsrTranscriptionSettings asr;
  asr.use_custom_audio_capture = true;
  asr.cloud_stt_mode = settings::CloudSttMode::RealtimeBatch;
  set_asr(asr);
  auto answer = harness.call("start_recording", {{"sessionName", "Standup"}});
  ASSERT_TRUE(answer && answer->ok && answer->value["success"] == true);
  const std::string id = answer->value["data"]["id"].get<std::string>();
  const std::uint64_t generation = host::current_recording_generation();
  ASSERT_TRUE(testing::wait_until([&] { return kept() > 16000; }, 20s));
  const fs::path receipt = storage::session_dir_path(manager().store(), id) / "data" / "capture_interruption.json";

  // A normal run, another case, another generation or a meeting that never recorded: nothing.
  inject(id, generation);
  install_case(10);
  inject(id, generation);
  install_case(13);
  inject(id, generation + 1);
  inject("standalone-stale-capture-never-created", generation);
  EXPECT_FALSE(saw("error"));
  EXPECT_EQ(state(), storage::SessionState::Recording);
  EXPECT_FALSE(fs::exists(receipt));

  inject(id, generation);
  EXPECT_EQ(payloads("error").size(), 1u);
  EXPECT_EQ(payloads("error")[0]["code"], "AUDIO_CAPTURE_FAILED");
  EXPECT_EQ(state(), storage::SessionState::Paused);
  ASSERT_TRUE(fs::exists(receipt));

  // The same failure again changes nothing.
  const auto written = fs::last_write_time(receipt);
  inject(id, generation);
  EXPECT_EQ(payloads("error").size(), 1u);
  EXPECT_EQ(fs::last_write_time(receipt), written);
}

}  // namespace
}  // namespace quorvil::recording
