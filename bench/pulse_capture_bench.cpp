// CPU cost of the capture path on a real (private) PulseAudio server: the microphone on a
// 16 kHz mono source and the system audio on a 48 kHz stereo monitor, both recorded for a
// minute (QUORVIL_BENCH_SECONDS to change it) through the backend, the source threads and
// the hand-off queue, drained as the processing loop would. Reports the share of one core
// this process used meanwhile; the server's own work is not counted.
#include <benchmark/benchmark.h>

#include <ctime>
#include <thread>

#include "capture/source_capture.h"
#include "platform/audio/linux/pulse_backend.h"
#include "support/pulse_server.h"

namespace {

using namespace quorvil;
using namespace quorvil::capture;
using namespace std::chrono_literals;

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Running {
  CaptureReceiver chunks;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  CaptureEventReceiver recovery;
};

bool start(CaptureInput input, std::shared_ptr<platform::audio::AudioBackend> backend, Running& run) {
  CaptureSender queue;
  CaptureEventSender recovery;
  std::tie(queue, run.chunks) = core::make_bounded_queue<CaptureChunk>(kCaptureQueueCapacity);
  std::tie(recovery, run.recovery) = core::make_bounded_queue<CaptureEvent>(8);
  SourceRequest request;
  request.input = input;
  request.backend = std::move(backend);
  request.queue = std::move(queue);
  request.generation = std::make_shared<CaptureGeneration>(2);
  request.recovery = std::move(recovery);
  request.stop = run.stop;
  auto started = core::Runtime::global().block_on(start_capture_source(std::move(request)), 30s);
  return started && *started;
}

void BM_TwoSourceCaptureCpu(benchmark::State& state) {
  const char* env = std::getenv("QUORVIL_BENCH_SECONDS");
  const double seconds = env ? std::atof(env) : 60.0;
  testing::PulseServer server;
  if (!server.running()) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  auto backend = platform::audio::linux_pulse::make_pulse_audio_backend();
  for (auto _ : state) {
    Running mic, system;
    if (!start(CaptureInput::Microphone, backend, mic) || !start(CaptureInput::System, backend, system)) {
      state.SkipWithError("a source did not start");
      return;
    }
    std::uint64_t samples = 0;
    const double cpu_before = process_cpu_seconds();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      for (auto* run : {&mic, &system}) {
        while (auto got = run->chunks.try_receive().item) samples += got->samples.size();
      }
      std::this_thread::sleep_for(20ms);  // the processing loop's pace
    }
    const double cpu = process_cpu_seconds() - cpu_before;
    mic.stop->store(true);
    system.stop->store(true);
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / seconds;
    state.counters["mono_samples_per_second"] = static_cast<double>(samples) / seconds;
  }
  while (running_source_threads() > 0) std::this_thread::sleep_for(10ms);
}
BENCHMARK(BM_TwoSourceCaptureCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
