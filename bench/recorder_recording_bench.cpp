// A meeting recorded through the stand-in screen recorder (tests/peers/fake_recorder.py) on
// 127.0.0.1:3030, which must be free. Two targets (Release):
// - 60 s of recording, the recorder sending ten transcription events a second (utterances of
//   four partials closed by their final, microphone and computer sound in turn): the program's
//   processor time under 1 % of one core, reported as "cpu_percent_of_one_core" (the stand-in's
//   own time is not the program's and is not counted);
// - the recorder's start, with a stand-in healthy at once, to its "Recording started": median
//   under 1.5 s, reported as "median_ms".
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "process_cpu.h"
#include "bench_size.h"
#include "diagnostics/console_trace.h"
#include "recorder_sidecar/recorder_launcher.h"
#include "recorder_sidecar/recorder_start.h"
#include "support/fake_recorder.h"
#include "support/recording_app.h"
#include "support/wait.h"

namespace {

using namespace quorvil;
using namespace std::chrono_literals;

using quorvil::bench::process_cpu_seconds;

settings::AsrTranscriptionSettings recorder_speech() {
  settings::AsrTranscriptionSettings asr;
  asr.use_custom_audio_capture = false;
  asr.provider = settings::AsrProvider::Deepgram;
  asr.cloud_stt_mode = settings::CloudSttMode::Realtime;
  return asr;
}

// The events of `seconds` of speech, ten a second.
core::Json paced_events(std::chrono::seconds length) {
  core::Json events = core::Json::array();
  const int count = static_cast<int>(length.count()) * 10;
  for (int n = 0; n < count; ++n) {
    const int utterance = n / 5;
    // Each partial says a word more; the two sides of the call say different things.
    const bool microphone = utterance % 2 == 0;
    const std::string sentence = microphone ? fmt::format("we are going over item {} of the quarterly plan and its budget", utterance)
                                            : fmt::format("my slides show {} open tickets before the launch review on friday", utterance);
    const std::size_t words = 6 + static_cast<std::size_t>(n % 5);
    std::size_t end = 0;
    for (std::size_t w = 0; w < words && end != std::string::npos; ++w) end = sentence.find(' ', end + 1);
    events.push_back(quorvil::testing::FakeRecorder::transcription(sentence.substr(0, end), n % 5 == 4, microphone));
    events.push_back({{"sleep", 0.1}});
  }
  return events;
}

// The recording application of the recording tests, recording through the stand-in.
class RecorderRecording : public recording::RecordingTest {
 public:
  RecorderRecording() {
    // The trace goes to the log, as in an optimised build, not to the terminal.
    diagnostics::print_trace_lines(false);
    std::ofstream(dir() / "api_keys.toml") << "[asr.deepgram]\napi_key = \"dg-key\"\n";
    settings::override_api_keys_toml_path(dir() / "api_keys.toml");
    set_asr(recorder_speech());
  }
  ~RecorderRecording() override { settings::override_api_keys_toml_path(std::nullopt); }

  core::Status start() {
    auto answer = harness.call("start_recording", {{"sessionName", "Bench"}}, {}, 60s);
    if (!answer) return core::fail(answer.error().message);
    if (answer->value["success"] != true) return core::fail(answer->value.dump());
    return core::ok();
  }
  core::Status pause() {
    auto answer = harness.call("pause_recording", core::Json::object(), {}, 60s);
    if (!answer) return core::fail(answer.error().message);
    if (answer->value["success"] != true) return core::fail(answer->value.dump());
    return core::ok();
  }
  std::size_t final_lines() const {
    std::size_t count = 0;
    for (const auto& line : payloads("transcript:line")) count += line["isFinal"] == true ? 1 : 0;
    return count;
  }
  void TestBody() override {}

  quorvil::testing::FakeRecorder recorder;
};

void BM_SixtySecondsThroughTheRecorder(benchmark::State& state) {
  const auto length = quorvil::bench::sized<std::chrono::seconds>(60s, 1s);
  for (auto _ : state) {
    if (recorder_sidecar::recorder_port_in_use()) {
      state.SkipWithError("127.0.0.1:3030 is taken");
      break;
    }
    RecorderRecording app;
    app.recorder.set_script({{"connections", core::Json::array({paced_events(length)})}});
    if (auto started = app.start(); !started) {
      state.SkipWithError(("the recording did not start: " + started.error().message).c_str());
      break;
    }
    if (!quorvil::testing::wait_until([&] { return app.recorder.count("/ws/events") >= 1; }, 30s)) {
      state.SkipWithError("the live transcript never connected");
      break;
    }
    const double before = process_cpu_seconds();
    std::this_thread::sleep_for(length);
    const double used = process_cpu_seconds() - before;
    const std::size_t finals = app.final_lines();
    if (auto paused = app.pause(); !paused || finals == 0) {
      state.SkipWithError(paused ? "no final line reached the windows" : paused.error().message.c_str());
      break;
    }
    state.counters["cpu_percent_of_one_core"] = 100.0 * used / std::chrono::duration<double>(length).count();
    state.counters["final_lines"] = static_cast<double>(finals);
  }
}
BENCHMARK(BM_SixtySecondsThroughTheRecorder)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_StartToRecordingStarted(benchmark::State& state) {
  if (recorder_sidecar::recorder_port_in_use()) {
    state.SkipWithError("127.0.0.1:3030 is taken");
    return;
  }
  diagnostics::print_trace_lines(false);
  quorvil::testing::TempDir dir;
  std::ofstream(dir / "api_keys.toml") << "[asr.deepgram]\napi_key = \"dg-key\"\n";
  settings::override_api_keys_toml_path(dir / "api_keys.toml");
  quorvil::testing::FakeRecorder recorder;
  std::vector<double> millis;
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    auto started = core::Runtime::global().block_on(recorder_sidecar::start_recording(host::AppHandle{}, recorder_speech()), 60s);
    const double taken = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    state.SetIterationTime(taken / 1000.0);
    (void)core::Runtime::global().block_on(recorder_sidecar::stop_and_drain_for_session(host::AppHandle{}), 30s);
    if (!started || !*started) {
      state.SkipWithError(("the recorder did not start: " + (started ? started->error().message : started.error().message)).c_str());
      break;
    }
    millis.push_back(taken);
  }
  settings::override_api_keys_toml_path(std::nullopt);
  if (millis.empty()) return;
  std::sort(millis.begin(), millis.end());
  state.counters["median_ms"] = millis[millis.size() / 2];
}
BENCHMARK(BM_StartToRecordingStarted)
    ->Iterations(quorvil::bench::iterations(9))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
