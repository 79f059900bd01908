// The recorder's realtime stream when the recorder falls silent, and the stop of a recorder
// that answers its stop request badly or is gone already; each case in a loopback-only
// network namespace of its own (the recorder's port is fixed).
#include <gtest/gtest.h>
#include <signal.h>

#include "diagnostics/console_trace.h"
#include "recorder_namespace_test.h"
#include "recorder_sidecar/recorder_lines_event.h"
#include "recorder_sidecar/recorder_process.h"
#include "support/wait.h"

namespace quorvil::recorder_sidecar {
namespace {

using namespace std::chrono_literals;

class RecorderStreamStopTest : public RecorderNamespaceTest {
 protected:
  void SetUp() override {
    RecorderNamespaceTest::SetUp();
    asr.cloud_stt_mode = settings::CloudSttMode::Realtime;
  }
};

// A socket that stays silent past the read limit is given up and opened again, and the time
// of the last line, which the inactivity meter reads, no longer counts.
TEST_F(RecorderStreamStopTest, ASilentSocketIsOpenedAgainAndTheLastLineTimeForgotten) {
  IN_NAMESPACE();
  recorder.set_script({{"connections", core::Json::array({core::Json::array(
                                           {testing::FakeRecorder::transcription("said once", true)})})}});
  timings.realtime.read_timeout = 1000ms;
  timings.realtime.reconnect_delay = 50ms;
  start();
  ASSERT_TRUE(testing::wait_until([&] { return read_state([](AudioManager& s) { return s.realtime_lines.size(); }) == 1; },
                                  30s));
  ASSERT_TRUE(testing::wait_until([&] { return recorder.count("/ws/events") >= 2; }, 30s));
  EXPECT_TRUE(read_state([](AudioManager& s) { return s.recording && !s.last_transcript_at; }));
  auto lines = core::Runtime::global().block_on(stop_and_drain_for_session(host::AppHandle{}), 30s);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->source, DrainedSource::Realtime);
  ASSERT_EQ(lines->lines.size(), 1u);
  EXPECT_EQ(lines->lines.front().text, "said once");
}

// Whatever became of the recorder and of its stop request, the stop reaps it and says so.
TEST_F(RecorderStreamStopTest, TheStopReapsTheRecorderWhateverItAnswers) {
  IN_NAMESPACE();
  const bool printed = diagnostics::trace_lines_printed();
  diagnostics::print_trace_lines(true);
  struct Case {
    const char* name;
    core::Json script;
    bool exits_first;            // the recorder ends by itself before the stop
    std::size_t stop_requests;   // /audio/stop requests it answered
    bool request_failure_shown;  // "/audio/stop request failed" printed
  };
  const Case cases[] = {
      {"AnswersSuccess", core::Json::object(), false, 1, false},
      {"AnswersAnErrorStatus", {{"audio_stop_status", 500}}, false, 1, false},
      {"ExitedBeforeTheStop", core::Json::object(), true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.set_script(c.script);
    const std::size_t before = recorder.count("/audio/stop");
    start();
    const long pid = recorder.launches().back()["pid"].get<long>();
    (void)core::Runtime::global().block_on(stop_polling_only(), 30s);
    if (c.exits_first) {
      ::kill(static_cast<pid_t>(pid), SIGTERM);
      ASSERT_TRUE(testing::wait_until([&] { return !testing::process_alive(pid); }, 30s));
      EXPECT_FALSE(testing::process_reaped(pid)) << "ended, its exit not yet collected";
    }
    ::testing::internal::CaptureStdout();
    (void)core::Runtime::global().block_on(stop_screenpipe_sidecar(), 30s);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(testing::process_reaped(pid));
    EXPECT_EQ(recorder.count("/audio/stop") - before, c.stop_requests);
    EXPECT_EQ(out.find("[Screenpipe] /audio/stop request failed (best effort): ") != std::string::npos,
              c.request_failure_shown)
        << out;
    EXPECT_NE(out.find("[Screenpipe] Sidecar terminated"), std::string::npos) << out;
    EXPECT_FALSE(read_state([](AudioManager& s) { return s.child.has_value(); }));
    (void)core::Runtime::global().block_on(stop_and_drain_for_session(host::AppHandle{}), 30s);
  }
  diagnostics::print_trace_lines(printed);
}

// In a process that never recorded through the recorder, the stop has nothing to stop and
// says nothing.
TEST_F(RecorderStreamStopTest, WithoutAnyRecordingTheStopSaysNothing) {
  IN_NAMESPACE();
  ASSERT_FALSE(existing_audio_manager()) << "each case runs in a process of its own";
  const bool printed = diagnostics::trace_lines_printed();
  diagnostics::print_trace_lines(true);
  ::testing::internal::CaptureStdout();
  (void)core::Runtime::global().block_on(stop_screenpipe_sidecar(), 30s);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  diagnostics::print_trace_lines(printed);
  EXPECT_TRUE(recorder.requests().empty());
}

}  // namespace
}  // namespace quorvil::recorder_sidecar
