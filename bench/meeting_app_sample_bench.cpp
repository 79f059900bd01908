// One look at the meeting apps using audio, on a real (private) PulseAudio server holding 200
// recording streams of one Zoom process: the stream list the source keeps from the server's
// events, the confirmation in /proc and the merge into one process. The streams are this
// benchmark's own, claiming to be Zoom's (PULSE_PROP); the sample takes them as another
// program's and reads /proc/<pid>/exe for the confirmation as usual, only the executable's
// name is taken for "zoom". Target: under 5 ms a sample. The server is asked for the whole
// list once, before the timed samples; a sample asks it nothing, so the real time is close
// to this process's own CPU time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "bench_size.h"
#include "detection/audio_session_sample.h"
#include "platform/audio/linux/pulse_backend.h"
#include "platform/audio/linux/pulse_sessions.h"
#include "platform/processes/executable_name.h"
#include "platform/windows/fake/fake_window_list.h"
#include "support/pulse_server.h"
#include "support/scoped_env.h"
#include "support/wait.h"

namespace {

using namespace quorvil;
using namespace std::chrono_literals;
namespace pa = platform::audio;

void BM_SampleOf200Streams(benchmark::State& state) {
  testing::PulseServer server;
  if (!server.running()) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  testing::ScopedEnv claim("PULSE_PROP", "application.process.binary=zoom");
  auto backend = pa::linux_pulse::make_pulse_audio_backend();
  auto device = backend->default_device(pa::Endpoint::DefaultInput);
  auto format = device ? backend->device_format(pa::Endpoint::DefaultInput, *device) : core::fail("no device");
  if (!format) {
    state.SkipWithError(format.error().message.c_str());
    return;
  }
  const int count = bench::sized(200, 20);
  std::vector<std::unique_ptr<pa::InputStream>> streams;
  for (int i = 0; i < count; ++i) {
    auto stream = backend->build_stream(pa::Endpoint::DefaultInput, *device, *format,
                                        {[](std::span<const std::byte>, const pa::StreamFormat&) {},
                                         [](const pa::StreamFault&) {}});
    if (!stream || !(*stream)->play()) {
      state.SkipWithError("could not open a recording stream");
      return;
    }
    streams.push_back(std::move(*stream));
  }
  auto source = pa::linux_pulse::make_pulse_session_source();
  platform::fake::FakeWindowList windows;
  const auto self = platform::executable_name(::getpid());
  detection::SampleSources sources{*source, windows,
                                   [&](std::int32_t pid) {
                                     auto name = platform::executable_name(pid);
                                     return name == self ? std::string("zoom") : name;
                                   },
                                   0};
  // The server lists a stream once it is connected.
  if (!testing::wait_until(
          [&] {
            auto listed = source->streams();
            return listed && listed->size() >= static_cast<std::size_t>(count);
          },
          30s)) {
    state.SkipWithError("the server did not list the streams");
    return;
  }
  for (auto _ : state) {
    auto sampled = detection::sample_meeting_app_processes(sources);
    if (!sampled || sampled->size() != 1 || !sampled->front().running_input) {
      state.SkipWithError(sampled ? "unexpected sample" : sampled.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(sampled);
  }
  state.counters["streams"] = count;
}
BENCHMARK(BM_SampleOf200Streams)->Unit(benchmark::kMillisecond)->Iterations(quorvil::bench::iterations(200));

}  // namespace
