// What a participant reader that never says hello costs the application: the program's own
// participant observer and reader supervisor keep launching a reader that stays silent, so
// every launch misses its hello deadline, is killed and is retried after the growing back-off.
// The process is made to look like the running application where a launch's cost depends on
// it: its descriptor limit raised from a desktop's soft limit to the hard one as the program
// raises it at start (its children then get the limit it found), and a resident heap of the
// application's size (256 MiB, written through, as the windows, the audio buffers and the
// caches make it) that one thread keeps writing to, as the recording does. Printed: this
// process's processor time per failed launch and as a share of one core over the observation,
// its minor page faults per launch and its own wake-ups, beside the same process idle for as
// long without an observer (the ballast thread alone). The observation runs 20 s with a 1 s
// hello deadline (3 s and 0.3 s in the smoke run).
// Target: a failing reader costs the application a few milliseconds a launch at most.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "bench_size.h"
#include "core/descriptor_limit.h"
#include "core/join_handle.h"
#include "observer_run.h"
#include "observation/participant_observer.h"
#include "roster_reader/reader_supervisor.h"
#include "support/temp_dir.h"

namespace {

using namespace quorvil;
using namespace std::chrono_literals;

// Counts the launches that failed (a worker-unavailable gap each, as no scan ever runs).
class CountingChannel final : public observation::ObservationChannel {
 public:
  explicit CountingChannel(observation::ObservationSink& sink) : m_sink(sink) {}
  bool offer_observation(observation::ObservationRecord record) override {
    m_sink.in_flight.fetch_sub(1);
    const auto* gap = std::get_if<observation::GapObservation>(&record);
    if (gap && gap->reason == observation::GapReason::WorkerUnavailable) failures.fetch_add(1);
    return true;
  }
  bool offer_observer_stopped(bool) override { return true; }

  std::atomic<std::uint64_t> failures{0};

 private:
  observation::ObservationSink& m_sink;
};

struct Usage {
  double cpu_ms = 0;
  long minor_faults = 0;
  long wakeups = 0;
};
Usage usage_now() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  return {static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6, self.ru_minflt,
          self.ru_nvcsw};
}

// The application's resident memory, and one of its threads writing a byte into every page of
// a part of it now and then, as a recording's threads touch their buffers.
class Ballast {
 public:
  Ballast() : m_bytes(256u << 20) {
    std::memset(m_bytes.data(), 1, m_bytes.size());
    m_writer = std::thread([this] {
      constexpr std::size_t kPage = 4096;
      constexpr std::size_t kTouched = 8u << 20;  // written every 20 ms
      std::size_t offset = 0;
      while (!m_stop.load()) {
        for (std::size_t at = 0; at < kTouched; at += kPage) m_bytes[(offset + at) % m_bytes.size()] += 1;
        offset = (offset + kTouched) % m_bytes.size();
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  ~Ballast() {
    m_stop.store(true);
    m_writer.join();
  }

 private:
  std::vector<unsigned char> m_bytes;
  std::atomic<bool> m_stop{false};
  std::thread m_writer;
};

void print_usage(const char* what, const Usage& used, double seconds, std::uint64_t launches) {
  const double per = launches ? static_cast<double>(launches) : 1.0;
  std::printf("%s: %.2f %% of a core, %.1f ms and %.0f minor faults a failed launch (%llu launches in %.1f s), "
              "%.1f wake-ups/s\n",
              what, used.cpu_ms / 10.0 / seconds, used.cpu_ms / per, static_cast<double>(used.minor_faults) / per,
              static_cast<unsigned long long>(launches), seconds, static_cast<double>(used.wakeups) / seconds);
}

Usage difference(const Usage& after, const Usage& before) {
  return {after.cpu_ms - before.cpu_ms, after.minor_faults - before.minor_faults, after.wakeups - before.wakeups};
}

void BM_SilentReaderCost(benchmark::State& state) {
  // A desktop session's soft limit lies below its hard one, which the program raises it to.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur == limit.rlim_max && limit.rlim_max > 1024) {
    limit.rlim_cur = 1024;
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
  }
  (void)core::raise_descriptor_limit();
  if (!core::descriptor_limit_raised()) std::printf("the descriptor limit stays as it is: readers start by posix_spawn\n");
  testing::TempDir folder;
  const auto reader = folder / "silent-reader";
  testing::write_file(reader, "#!/bin/sh\nexec sleep 3600\n");
  std::filesystem::permissions(reader, std::filesystem::perms::owner_all);
  Ballast ballast;
  const auto observed = bench::sized<std::chrono::milliseconds>(20s, 3s);
  for (auto _ : state) {
    // The process alone for as long: the ballast's own cost, the floor of the figures below.
    const Usage idle_before = usage_now();
    std::this_thread::sleep_for(observed);
    const Usage idle = difference(usage_now(), idle_before);

    auto sink = std::make_shared<observation::ObservationSink>();
    auto channel = std::make_shared<CountingChannel>(*sink);
    sink->channel = channel;
    roster_reader::SupervisorSettings settings;
    settings.executable = reader;
    settings.hello_deadline = bench::sized<std::chrono::milliseconds>(1000ms, 300ms);
    auto run = bench::observer_run(sink, roster_reader::make_reader_supervisor(settings));
    const Usage before = usage_now();
    const auto started = std::chrono::steady_clock::now();
    auto task = core::JoinHandle<bool>::spawn(observation::run_participant_observer(run));
    std::this_thread::sleep_for(observed);
    run.stop.own->store(true);
    (void)core::Runtime::global().block_on(task.wait_for(10s), 11s);
    const Usage used = difference(usage_now(), before);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto launches = channel->failures.load();

    print_usage("idle, no observer", idle, std::chrono::duration<double>(observed).count(), launches);
    print_usage("silent reader", used, seconds, launches);
    const Usage extra = difference(used, idle);
    print_usage("silent reader beyond idle", extra, seconds, launches);
    state.counters["core_percent"] = used.cpu_ms / 10.0 / seconds;
    state.counters["idle_core_percent"] = idle.cpu_ms / 10.0 / std::chrono::duration<double>(observed).count();
    state.counters["ms_per_launch"] = launches ? extra.cpu_ms / static_cast<double>(launches) : 0.0;
    state.counters["faults_per_launch"] =
        launches ? static_cast<double>(extra.minor_faults) / static_cast<double>(launches) : 0.0;
    state.counters["launches"] = static_cast<double>(launches);
    if (launches == 0) return state.SkipWithError("no launch failed");
  }
}
BENCHMARK(BM_SilentReaderCost)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
