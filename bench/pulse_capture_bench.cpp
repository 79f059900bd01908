// CPU cost of recording on a real (private) PulseAudio server, each run for a minute
// (QUORVIL_BENCH_SECONDS to change it), reporting the share of one core this process used and
// its voluntary and involuntary context switches a second; the server's own work is not
// counted.
// - Capture alone: the microphone on a 16 kHz mono source and the system audio on a 48 kHz
//   stereo monitor, through the backend, the source threads and the hand-off queue, drained as
//   the processing loop would.
// - A "mix" capture both ways, side by side in one run: the two inputs in two streams, and
//   from the one-clock mix (its two loopbacks into a null sink, its monitor recorded as two
//   channels and split). Besides this process's share of one core, the sound server's own
//   share while each runs (it does the loopbacks' work), counted apart.
// - A whole realtime recording started with the record command, speech playing into the
//   microphone and the fake realtime speech service answering. It also reports the wake-ups
//   (voluntary switches) and preemptions (involuntary ones) of the process's own threads apart
//   from the PulseAudio client thread ("pulse-capture") and the benchmark's own, and prints each
//   thread's to standard error.
// - The same recording as a person makes it in the default mode: realtime and batch speech, so
//   the kept audio in the meeting's file, the live encoder, the line journal and the autosave,
//   with the service answering one line a second. It also reports the growth of the anonymous
//   memory (counted page by page) and the bytes the autosave wrote into
//   data/realtime_transcript.json (every save put in place, counted as it is renamed there),
//   after 1, 10 and 30 minutes where the run lasts that long (QUORVIL_BENCH_SECONDS=1800).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "process_cpu.h"
#include "bench_size.h"
#include "capture/source_capture.h"
#include "platform/audio/linux/pulse_backend.h"
#include "support/pulse_server.h"
#include "support/recording_app.h"
#include "support/two_clock_backend.h"
#include "storage/file_system_seam.h"
#include "support/wait.h"

extern char** environ;

namespace {

using namespace quorvil;
using namespace quorvil::capture;
using namespace std::chrono_literals;

using quorvil::bench::process_cpu_seconds;

struct Running {
  CaptureReceiver chunks;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  CaptureEventReceiver recovery;
};

// How long each run records: in the smoke run, half a second, in which audio still arrives.
double bench_seconds() {
  const char* env = std::getenv("QUORVIL_BENCH_SECONDS");
  return quorvil::bench::sized(env ? std::atof(env) : 60.0, 0.5);
}

struct ThreadSwitches {
  std::string name;
  long voluntary = 0;
  long involuntary = 0;
};

// Every thread of this process by id, from /proc/self/task/*/status.
std::map<int, ThreadSwitches> thread_switches() {
  std::map<int, ThreadSwitches> threads;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    ThreadSwitches counts;
    std::ifstream(task.path() / "comm") >> counts.name;
    std::ifstream status(task.path() / "status");
    std::string key;
    long value = 0;
    while (status >> key) {
      if (key == "voluntary_ctxt_switches:" && status >> value) counts.voluntary = value;
      if (key == "nonvoluntary_ctxt_switches:" && status >> value) counts.involuntary = value;
    }
    threads[std::atoi(task.path().filename().c_str())] = counts;
  }
  return threads;
}

// The process's CPU time and context switches (threads that ended included) from a start.
class ProcessMeter {
 public:
  ProcessMeter() : m_cpu(process_cpu_seconds()), m_usage(usage()), m_threads(thread_switches()) {}

  void report(benchmark::State& state, double seconds, bool per_thread) const {
    const rusage now = usage();
    state.counters["cpu_percent_of_one_core"] = 100.0 * (process_cpu_seconds() - m_cpu) / seconds;
    state.counters["voluntary_switches_per_s"] = static_cast<double>(now.ru_nvcsw - m_usage.ru_nvcsw) / seconds;
    state.counters["involuntary_switches_per_s"] = static_cast<double>(now.ru_nivcsw - m_usage.ru_nivcsw) / seconds;
    if (!per_thread) return;
    // A wake-up is a voluntary switch: the thread slept and something woke it. An involuntary
    // switch is the thread being preempted, which says more about the machine's load.
    struct Row {
      long voluntary = 0;
      long involuntary = 0;
      std::string name;
      auto operator<=>(const Row&) const = default;
    };
    std::vector<Row> rows;
    long own_wakeups = 0, own_preemptions = 0;
    const int bench_thread = static_cast<int>(::gettid());
    for (const auto& [tid, after] : thread_switches()) {
      auto before = m_threads.find(tid);
      Row row{after.voluntary - (before == m_threads.end() ? 0 : before->second.voluntary),
              after.involuntary - (before == m_threads.end() ? 0 : before->second.involuntary),
              after.name + " (" + std::to_string(tid) + ")"};
      if (after.name != "pulse-capture" && tid != bench_thread) {
        own_wakeups += row.voluntary;
        own_preemptions += row.involuntary;
      }
      rows.push_back(std::move(row));
    }
    std::ranges::sort(rows, std::greater<>());
    std::fprintf(stderr, "  %-28s %12s %12s\n", "thread", "wake-ups/s", "preempted/s");
    for (const auto& row : rows) {
      if (row.voluntary + row.involuntary > 0) {
        std::fprintf(stderr, "  %-28s %12.1f %12.1f\n", row.name.c_str(), row.voluntary / seconds,
                     row.involuntary / seconds);
      }
    }
    state.counters["own_thread_wakeups_per_s"] = static_cast<double>(own_wakeups) / seconds;
    state.counters["own_thread_preemptions_per_s"] = static_cast<double>(own_preemptions) / seconds;
  }

 private:
  static rusage usage() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r;
  }

  double m_cpu;
  rusage m_usage;
  std::map<int, ThreadSwitches> m_threads;
};

bool start(CaptureInput input, std::shared_ptr<platform::audio::AudioBackend> backend, Running& run) {
  CaptureSender queue;
  CaptureEventSender recovery;
  std::tie(queue, run.chunks) = make_capture_queue();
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
  const double seconds = bench_seconds();
  quorvil::testing::PulseServer server;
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
    ProcessMeter meter;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      for (auto* run : {&mic, &system}) {
        while (auto got = run->chunks.try_receive().item) samples += got->samples.size();
      }
      std::this_thread::sleep_for(20ms);  // the processing loop's pace
    }
    meter.report(state, seconds, false);
    mic.stop->store(true);
    system.stop->store(true);
    state.counters["mono_samples_per_second"] = static_cast<double>(samples) / seconds;
  }
  while (running_source_threads() > 0) std::this_thread::sleep_for(10ms);
}
BENCHMARK(BM_TwoSourceCaptureCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The CPU seconds the private sound server has used so far, from the pid file in its runtime
// folder; none when it cannot be read.
std::optional<double> server_cpu_seconds() {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (!run) return std::nullopt;
  long pid = 0;
  if (!(std::ifstream(std::filesystem::path(run) / "pulse" / "pid") >> pid) || pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // After the name: state, then fields 4 to 13, then utime and stime in clock ticks.
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int field = 3; field < 14; ++field) fields >> skip;
  double user = 0, system = 0;
  if (!(fields >> user >> system)) return std::nullopt;
  return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool start_mix(std::shared_ptr<platform::audio::AudioBackend> backend, Running& mic, Running& system) {
  auto mix = backend->open_one_clock_mix();
  if (!mix) return false;
  CaptureSender mic_queue, system_queue;
  CaptureEventSender recovery;
  std::tie(mic_queue, mic.chunks) = make_capture_queue();
  std::tie(system_queue, system.chunks) = make_capture_queue();
  std::tie(recovery, system.recovery) = core::make_bounded_queue<CaptureEvent>(8);
  SourceRequest request;
  request.input = CaptureInput::System;
  request.backend = std::move(backend);
  request.queue = std::move(system_queue);
  request.microphone_queue = std::move(mic_queue);
  request.mix = std::move(*mix);
  request.generation = std::make_shared<CaptureGeneration>(2);
  request.recovery = std::move(recovery);
  request.stop = system.stop;
  mic.stop = system.stop;
  auto started = core::Runtime::global().block_on(start_capture_source(std::move(request)), 30s);
  return started && *started;
}

void BM_MixCaptureCpu(benchmark::State& state) {
  const double seconds = bench_seconds();
  quorvil::testing::PulseServer server;
  if (!server.running()) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  // Speech into both inputs, as in a meeting, so that the loopbacks carry sound.
  auto speech = server.speech("both", "The quarterly numbers are ready for review. Please read the release notes.");
  if (!speech) {
    state.SkipWithError(speech.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    for (const bool one_clock : {false, true}) {
      std::shared_ptr<platform::audio::AudioBackend> backend =
          one_clock ? platform::audio::linux_pulse::make_pulse_audio_backend()
                    : std::make_shared<quorvil::testing::TwoClockPulseBackend>();
      Running mic, system;
      const bool started = one_clock ? start_mix(backend, mic, system)
                                     : start(CaptureInput::Microphone, backend, mic) &&
                                           start(CaptureInput::System, backend, system);
      if (!started) {
        state.SkipWithError("the capture did not start");
        return;
      }
      auto to_mic = server.start_playing("mic_feed", *speech);
      auto to_sink = server.start_playing("meet_sink", *speech);
      std::uint64_t samples = 0;
      ProcessMeter meter;
      const auto server_before = server_cpu_seconds();
      const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
      while (std::chrono::steady_clock::now() < end) {
        for (auto* run : {&mic, &system}) {
          while (auto got = run->chunks.try_receive().item) samples += got->samples.size();
        }
        std::this_thread::sleep_for(20ms);  // the processing loop's pace
      }
      const auto server_after = server_cpu_seconds();
      const std::string way = one_clock ? "_mix" : "_two_streams";
      benchmark::State& counters = state;
      meter.report(counters, seconds, false);
      for (const char* name : {"cpu_percent_of_one_core", "voluntary_switches_per_s", "involuntary_switches_per_s"}) {
        state.counters[name + way] = state.counters[name];
        state.counters.erase(name);
      }
      if (server_before && server_after) {
        state.counters["server_cpu_percent" + way] = 100.0 * (*server_after - *server_before) / seconds;
      }
      state.counters["mono_samples_per_second" + way] = static_cast<double>(samples) / seconds;
      system.stop->store(true);
      mic.stop->store(true);
      while (running_source_threads() > 0) std::this_thread::sleep_for(10ms);
    }
  }
}
BENCHMARK(BM_MixCaptureCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The recording application of the recording tests, started from the record command.
class RealtimeRecording : public recording::RecordingTest {
 public:
  // `default_mode`: realtime and batch speech, the service answering a line a second.
  RealtimeRecording(quorvil::testing::PulseServer& server, bool default_mode = false)
      : m_server(server), m_default_mode(default_mode) {
    use_audio(platform::audio::linux_pulse::make_pulse_audio_backend());
  }
  ~RealtimeRecording() override { stop_speech(); }

  // The meeting's id, or an error text.
  core::Result<std::string> start() {
    if (m_default_mode) {
      if (auto peer = start_line_a_second_peer()) {
        realtime.emplace(std::move(*peer));
        set_keys(realtime->url("/v1/speech-to-text/realtime", "ws"));
      }
      settings::AsrTranscriptionSettings asr;
      asr.use_custom_audio_capture = true;
      asr.cloud_stt_mode = settings::CloudSttMode::RealtimeBatch;
      set_asr(asr);
    } else {
      use_realtime_peer();
    }
    if (!realtime) return core::fail("the fake realtime service did not start");
    auto answer = harness.call("start_recording", {{"sessionName", "Bench"}}, {}, std::chrono::seconds(60));
    if (!answer) return core::fail(answer.error().message);
    if (answer->value["success"] != true) return core::fail(answer->value.dump());
    return answer->value["data"]["id"].get<std::string>();
  }

  // Speech into the microphone, over and over, from a shell of its own (no thread of this
  // process waits on the player).
  core::Status play_speech() {
    auto speech = m_server.speech("standup",
                                  "The quarterly numbers are ready for review. Please read the release notes "
                                  "before Thursday, and send your questions to the team.");
    if (!speech) return std::unexpected(speech.error());
    const std::string loop = "while paplay -d mic_feed '" + speech->string() + "'; do :; done";
    const char* argv[] = {"/bin/sh", "-c", loop.c_str(), nullptr};
    // A process group of its own, so that stopping it also stops the paplay it runs.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = posix_spawn(&m_player, "/bin/sh", nullptr, &attributes, const_cast<char**>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
      m_player = 0;
      return core::fail("the speech player did not start");
    }
    return {};
  }

  std::size_t final_lines() const {
    std::size_t count = 0;
    for (const auto& line : payloads("transcript:line")) count += line["isFinal"] == true ? 1 : 0;
    return count;
  }

  bool heard_speech() const {
    for (const auto& line : payloads("transcript:line")) {
      if (line["isFinal"] == true) return true;
    }
    return false;
  }

  core::Status stop() {
    stop_speech();
    auto off = harness.call("set_recording", {{"isRecording", false}}, {}, std::chrono::seconds(60));
    if (!off) return std::unexpected(off.error());
    if (!off->ok) return core::fail(off->error_text());
    return {};
  }

  void TestBody() override {}


 private:
  // The fake realtime service with one committed line for every second of audio it receives.
  core::Result<quorvil::testing::PeerProcess> start_line_a_second_peer() {
    core::Json after_audio = core::Json::array();
    const int lines = static_cast<int>(bench_seconds()) + 600;
    for (int k = 1; k <= lines; ++k) {
      const core::Json words = core::Json::array({core::Json{{"text", "line"}, {"start", 0.1}, {"end", 0.3}},
                                                  core::Json{{"text", std::to_string(k)}, {"start", 0.4}, {"end", 0.7}}});
      const core::Json frame = {
          {"message_type", "committed_transcript_with_timestamps"}, {"text", "line " + std::to_string(k)}, {"words", words}};
      after_audio.push_back({{"bytes", 32000 * k}, {"frames", core::Json::array({frame})}});
    }
    const auto script = dir() / "line-a-second.json";
    std::ofstream(script) << core::Json{{"after_audio", after_audio}}.dump();
    return quorvil::testing::PeerProcess::start("realtime_stt_peer.py", {"--script", script.string()});
  }

  void stop_speech() {
    if (m_player <= 0) return;
    ::kill(-m_player, SIGTERM);
    ::waitpid(m_player, nullptr, 0);
    m_player = 0;
  }

  quorvil::testing::PulseServer& m_server;
  bool m_default_mode = false;
  pid_t m_player = 0;
};

// The bytes of every save of a live transcript: each save writes the whole file beside it and
// renames it into place, so the staged file's size at its rename is that save's bytes.
class AutosaveBytes : public storage::FileSystemSeam {
 public:
  std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    struct stat staged{};
    const bool counted = to.filename() == "realtime_transcript.json" && ::stat(from.c_str(), &staged) == 0;
    const std::error_code failed = storage::FileSystemSeam::rename(from, to);
    if (!failed && counted) m_bytes += static_cast<std::uint64_t>(staged.st_size);
    return failed;
  }
  std::uint64_t bytes() const { return m_bytes.load(); }

 private:
  std::atomic<std::uint64_t> m_bytes{0};
};

void BM_RealtimeRecordingCpu(benchmark::State& state) {
  const double seconds = bench_seconds();
  quorvil::testing::PulseServer server;
  if (!server.running()) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  for (auto _ : state) {
    RealtimeRecording app(server);
    auto id = app.start();
    if (!id) {
      state.SkipWithError(id.error().message.c_str());
      return;
    }
    if (auto played = app.play_speech(); !played) {
      state.SkipWithError(played.error().message.c_str());
      return;
    }
    // Measured once the first final line came back: the steady state of a recording.
    if (!quorvil::testing::wait_until([&] { return app.heard_speech(); }, std::chrono::seconds(60))) {
      state.SkipWithError("no live line came back");
      return;
    }
    ProcessMeter meter;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    meter.report(state, seconds, true);
    if (auto stopped = app.stop(); !stopped) state.SkipWithError(stopped.error().message.c_str());
  }
}
BENCHMARK(BM_RealtimeRecordingCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Counted page by page: the status file's RssAnon is a sum of per-CPU counters read without
// folding them in, off by up to a few MiB on a machine with many cores.
long anonymous_kib() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  std::string key;
  long value = 0;
  while (rollup >> key) {
    if (key == "Anonymous:" && rollup >> value) return value;
  }
  return 0;
}

void BM_DefaultModeRecordingCpu(benchmark::State& state) {
  const double seconds = bench_seconds();
  quorvil::testing::PulseServer server;
  if (!server.running()) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  AutosaveBytes autosave;
  storage::ScopedFileSystemSeam counting(autosave);
  for (auto _ : state) {
    RealtimeRecording app(server, true);
    auto id = app.start();
    if (!id) {
      state.SkipWithError(id.error().message.c_str());
      return;
    }
    if (auto played = app.play_speech(); !played) {
      state.SkipWithError(played.error().message.c_str());
      return;
    }
    if (!quorvil::testing::wait_until([&] { return app.heard_speech(); }, std::chrono::seconds(60))) {
      state.SkipWithError("no live line came back");
      return;
    }
    ProcessMeter meter;
    const long anon_before = anonymous_kib();
    const std::uint64_t saved_before = autosave.bytes();
    const auto started = std::chrono::steady_clock::now();
    for (const int mark : {60, 600, 1800}) {
      if (mark > seconds) break;
      std::this_thread::sleep_until(started + std::chrono::seconds(mark));
      const std::string minutes = std::to_string(mark / 60) + "min";
      state.counters["anon_growth_MiB_" + minutes] = static_cast<double>(anonymous_kib() - anon_before) / 1024.0;
      state.counters["autosave_MB_" + minutes] = static_cast<double>(autosave.bytes() - saved_before) / 1e6;
    }
    std::this_thread::sleep_until(started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(seconds)));
    meter.report(state, seconds, true);
    state.counters["anon_growth_MiB"] = static_cast<double>(anonymous_kib() - anon_before) / 1024.0;
    state.counters["autosave_MB"] = static_cast<double>(autosave.bytes() - saved_before) / 1e6;
    state.counters["final_lines"] = static_cast<double>(app.final_lines());
    if (auto stopped = app.stop(); !stopped) state.SkipWithError(stopped.error().message.c_str());
  }
}
BENCHMARK(BM_DefaultModeRecordingCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
