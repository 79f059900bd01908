// What the participant reader child costs while a recording runs and no meeting is shown: the
// program's own participant observer with its reader supervisor starts the reader of the
// built program (a Release program in a measuring build) and scans twice a second, on a private
// desktop as a person's (Xvfb with a window manager, a D-Bus session whose accessibility bus
// the distribution's launcher starts). The reader's processor time (every thread, from the
// kernel's scheduler statistics) and its wake-ups (voluntary context switches) are counted over
// 20 s (1 s in the smoke run) once it answered its first scan, and printed per scan and as a
// share of one core. QUORVIL_BENCH_PROGRAM names another program to measure instead. Target: nothing beyond the exchange itself while no browser shows a window.
//
// Three desktops: nothing open; another program's accessible window (a GTK window started as
// "gedit"); a browser's window (the same window started as "chromium") showing a page of
// another site, which the reader has to read to know that it shows no meeting.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "accessibility_desktop_run.h"
#include "bench_size.h"
#include "observer_run.h"
#include "core/join_handle.h"
#include "observation/participant_observer.h"
#include "roster_reader/reader_supervisor.h"
#include "support/accessibility_desktop.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

using namespace quorvil;
using namespace std::chrono_literals;
using nlohmann::json;

// Counts the scans the observer journals and those that found no candidate.
class CountingChannel final : public observation::ObservationChannel {
 public:
  explicit CountingChannel(observation::ObservationSink& sink) : m_sink(sink) {}
  bool offer_observation(observation::ObservationRecord record) override {
    m_sink.in_flight.fetch_sub(1);
    if (const auto* scan = std::get_if<observation::ScanObservation>(&record)) {
      scans.fetch_add(1);
      const auto* unavailable = std::get_if<observation::UnavailableScan>(&scan->result);
      if (unavailable && unavailable->reason == observation::ScanUnavailableReason::NoCandidate) {
        no_candidate.fetch_add(1);
      }
    }
    return true;
  }
  bool offer_observer_stopped(bool) override { return true; }

  std::atomic<std::uint64_t> scans{0};
  std::atomic<std::uint64_t> no_candidate{0};

 private:
  observation::ObservationSink& m_sink;
};

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The reader: this process's child started with the reader's flag.
std::optional<int> reader_pid() {
  const std::string parent = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_text(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state, ppid;
    fields >> state >> ppid;
    if (ppid != parent) continue;
    if (read_text(entry.path() / "cmdline").find("--quorvil-teams-reader-v1") != std::string::npos) {
      return std::stoi(name);
    }
  }
  return std::nullopt;
}

// Processor time (ns) and voluntary context switches of every thread of `pid`.
struct Usage {
  std::uint64_t cpu_ns = 0;
  std::uint64_t wakeups = 0;
};
Usage usage_of(int pid) {
  Usage usage;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
    std::istringstream schedstat(read_text(task.path() / "schedstat"));
    std::uint64_t ns = 0;
    schedstat >> ns;
    usage.cpu_ns += ns;
    std::istringstream status(read_text(task.path() / "status"));
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:")) usage.wakeups += std::stoull(line.substr(24));
    }
  }
  return usage;
}

// The program whose reader is measured: the built one, or QUORVIL_BENCH_PROGRAM (another
// build, measured beside this one in the same run).
std::filesystem::path program() {
  const char* other = std::getenv("QUORVIL_BENCH_PROGRAM");
  return other && *other ? std::filesystem::path(other) : std::filesystem::path(QUORVIL_PROGRAM);
}

// A window whose web area shows `url`, with one text in it.
json page(const std::string& url) {
  json text = {{"role", "AXStaticText"}, {"value", "Welcome"}};
  json web = {{"role", "AXWebArea"}, {"url", url}, {"children", json::array({text})}};
  json group = {{"role", "AXGroup"}, {"children", json::array({web})}};
  return {{"role", "AXWindow"}, {"title", "Page"}, {"children", json::array({group})}};
}

void measure_inside(benchmark::State& state, const std::string& window_name) {
  testing::TempDir folder;
  std::optional<testing::AccessibleWindow> window;
  if (!window_name.empty()) {
    const auto fixture = folder / "window.json";
    testing::write_file(fixture, page("https://example.com/inbox").dump());
    auto started = testing::AccessibleWindow::start(fixture, window_name);
    if (!started) return state.SkipWithError(started.error().message.c_str());
    window.emplace(std::move(*started));
  }
  const auto measured = bench::sized<std::chrono::milliseconds>(20s, 1s);
  for (auto _ : state) {
    auto sink = std::make_shared<observation::ObservationSink>();
    auto channel = std::make_shared<CountingChannel>(*sink);
    sink->channel = channel;
    roster_reader::SupervisorSettings settings;
    settings.executable = program();
    auto run = bench::observer_run(sink, roster_reader::make_reader_supervisor(settings));
    auto task = core::JoinHandle<bool>::spawn(observation::run_participant_observer(run));
    std::optional<int> pid;
    const bool answered = testing::wait_until([&] { return channel->scans.load() > 0 && (pid = reader_pid()); });
    if (answered) {
      const Usage before = usage_of(*pid);
      const std::uint64_t scans_before = channel->scans.load();
      const auto started = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(measured);
      const Usage after = usage_of(*pid);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      const auto scans = channel->scans.load() - scans_before;
      const double cpu_ms = static_cast<double>(after.cpu_ns - before.cpu_ns) / 1e6;
      state.counters["reader_core_percent"] = cpu_ms / 10.0 / seconds;
      state.counters["wakeups_per_s"] = static_cast<double>(after.wakeups - before.wakeups) / seconds;
      state.counters["us_per_scan"] = scans ? cpu_ms * 1000.0 / static_cast<double>(scans) : 0.0;
      state.counters["scans"] = static_cast<double>(scans);
      std::printf("participant reader, %s: %.3f %% of a core, %.1f wake-ups/s, %.0f us a scan, %llu scans in %.1f s "
                  "(%llu of %llu without a candidate)\n",
                  window_name.empty() ? "nothing open" : (window_name + "'s window open").c_str(), cpu_ms / 10.0 / seconds,
                  static_cast<double>(after.wakeups - before.wakeups) / seconds,
                  scans ? cpu_ms * 1000.0 / static_cast<double>(scans) : 0.0, static_cast<unsigned long long>(scans),
                  seconds, static_cast<unsigned long long>(channel->no_candidate.load()),
                  static_cast<unsigned long long>(channel->scans.load()));
    }
    run.stop.own->store(true);
    (void)core::Runtime::global().block_on(task.wait_for(10s), 11s);
    if (!answered) return state.SkipWithError("the reader answered no scan within a minute");
  }
}

void reader_idle(benchmark::State& state, const std::string& name, const std::string& window_name) {
  if (bench::inside_accessibility_desktop()) return measure_inside(state, window_name);
  bench::run_in_accessibility_desktop(state, name, true);
}

void BM_ReaderIdleNothingOpen(benchmark::State& state) { reader_idle(state, "BM_ReaderIdleNothingOpen", ""); }
void BM_ReaderIdleBesideAnotherProgram(benchmark::State& state) {
  reader_idle(state, "BM_ReaderIdleBesideAnotherProgram", "gedit");
}
void BM_ReaderIdleBesideABrowserPage(benchmark::State& state) {
  reader_idle(state, "BM_ReaderIdleBesideABrowserPage", "chromium");
}
BENCHMARK(BM_ReaderIdleNothingOpen)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReaderIdleBesideAnotherProgram)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReaderIdleBesideABrowserPage)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
