/*
 * Checks the fixed text and the retry decisions that capture failures carry. A table runs each
 * listed failure through its JSON form, its log form and its recoverable flag, comparing whole
 * strings, so a changed spelling, key order or spacing fails a row. Further checks cover the event
 * that wraps such a reason, the words for modes and sources, and the messages of pipeline errors
 * with their first-start retry rule. The tests share no state and can run in any order.
 */
#include "capture/capture_failure.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "capture/audio_pipeline_error.h"

namespace quorvil::capture {
namespace {

// One row of the table; the log text also labels the row when a check fails.
struct KindCase {
  CaptureFailureKind kind;
  const char* json;
  const char* log;
  bool recoverable;
};

TEST(CaptureFailureTest, EveryKindHasItsStoredJsonAndLogForm) {
  // A missing native code stays visible in both forms: JSON writes null instead of dropping the
  // key, and the log writes None where -50 gives Some(-50).
  const KindCase cases[] = {
      {CaptureFailureKind::system_native(CaptureFailureCategory::Os, -50),
       R"({"kind":"system_native","category":"os","native_code":-50})",
       "SystemNative { category: Os, native_code: Some(-50) }", true},
      {CaptureFailureKind::system_native(CaptureFailureCategory::Timeout, std::nullopt),
       R"({"kind":"system_native","category":"timeout","native_code":null})",
       "SystemNative { category: Timeout, native_code: None }", true},
      {CaptureFailureKind::of(CaptureFailureTag::InvalidSystemPcm), R"({"kind":"invalid_system_pcm"})",
       "InvalidSystemPcm", false},
      {CaptureFailureKind::of(CaptureFailureTag::MicrophoneStream), R"({"kind":"microphone_stream"})",
       "MicrophoneStream", true},
      {CaptureFailureKind::of(CaptureFailureTag::DeviceStream), R"({"kind":"device_stream"})", "DeviceStream", true},
      {CaptureFailureKind::queue_full(CaptureInput::System), R"({"kind":"capture_queue_full","input":"system"})",
       "CaptureQueueFull { input: System }", false},
      {CaptureFailureKind::queue_closed(CaptureInput::Microphone),
       R"({"kind":"capture_queue_closed","input":"microphone"})", "CaptureQueueClosed { input: Microphone }", false},
      {CaptureFailureKind::of(CaptureFailureTag::ControlledTestFault), R"({"kind":"controlled_test_fault"})",
       "ControlledTestFault", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    // nlohmann's default object sorts its keys, which would put category before kind; the expected
    // order therefore needs a value that keeps insertion order.
    EXPECT_EQ(to_json(c.kind).dump(), c.json);
    EXPECT_EQ(log_form(c.kind), c.log);
    EXPECT_EQ(c.kind.recoverable(), c.recoverable);
  }
}

TEST(CaptureFailureTest, FailureEventsModesAndSourcesWriteTheirWords) {
  SourceFailureEvent event{CaptureFailureKind::queue_full(CaptureInput::Microphone), 1700000000123};
  EXPECT_EQ(core::to_json_value(event).dump(),
            R"({"reason":{"kind":"capture_queue_full","input":"microphone"},"occurredAtUnixMs":1700000000123})");
  // The time is optional: once cleared, it reads as null, not as zero.
  event.occurred_at_unix_ms.reset();
  EXPECT_EQ(core::to_json_value(event)["occurredAtUnixMs"], nullptr);

  EXPECT_EQ(json_word(AsrMode::Batch), "batch");
  EXPECT_EQ(json_word(AsrMode::Realtime), "realtime");
  EXPECT_EQ(json_word(AsrMode::RealtimeBatch), "realtime+batch");
  EXPECT_EQ(core::to_json_value(std::optional<CaptureSource>(CaptureSource::Mix)), "mix");
  EXPECT_EQ(core::to_json_value(std::optional<CaptureSource>()), nullptr);
  EXPECT_EQ(json_word(CaptureFailureCategory::Configuration), "configuration");
}

TEST(AudioPipelineErrorTest, DisplaysAndFirstStartRetries) {
  using Kind = AudioPipelineError::Kind;
  EXPECT_EQ(AudioPipelineError::of(Kind::NoAudioDevice, "custom audio capture source disabled").display(),
            "No audio device found: custom audio capture source disabled");
  // The constant supplies only the text after the colon; the prefix comes from the error's kind.
  // NotRunning, given no detail below, prints without a colon.
  EXPECT_EQ(AudioPipelineError::stream_build(kStoppedDuringStartup).display(),
            "Stream build failed: Audio capture stopped during startup. Retry the recording; if the problem "
            "continues, check your audio devices.");
  EXPECT_EQ(AudioPipelineError::of(Kind::NotRunning).display(), "Pipeline not running");
  EXPECT_TRUE(AudioPipelineError::of(Kind::MicrophoneMissing).retried_at_first_start());
  EXPECT_TRUE(AudioPipelineError::of(Kind::MicrophoneUnavailable).retried_at_first_start());
  EXPECT_FALSE(AudioPipelineError::of(Kind::MicrophoneMissingOther).retried_at_first_start());
  EXPECT_FALSE(AudioPipelineError::of(Kind::MicrophonePermissionDenied).retried_at_first_start());
}

}  // namespace
}  // namespace quorvil::capture
