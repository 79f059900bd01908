// The participant observer's own cost while a capture runs: it observes on the real clock with
// a reader that answers every scan at once, into a journal that takes every record, and the
// process's CPU time is printed per recorded minute (the observation runs 20 s, 1 s in the
// smoke run).
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "bench_size.h"
#include "observer_run.h"
#include "core/join_handle.h"
#include "observation/participant_observer.h"
#include "support/answering_supervisor.h"

namespace {

using namespace quorvil;
using namespace std::chrono_literals;

// Takes every record at once, as the clock's worker does.
class TakingChannel final : public observation::ObservationChannel {
 public:
  explicit TakingChannel(observation::ObservationSink& sink) : m_sink(sink) {}
  bool offer_observation(observation::ObservationRecord) override {
    m_sink.in_flight.fetch_sub(1);
    return true;
  }
  bool offer_observer_stopped(bool) override { return true; }

 private:
  observation::ObservationSink& m_sink;
};

double process_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void BM_ObserverCpuPerRecordedMinute(benchmark::State& state) {
  const auto observed = quorvil::bench::sized<std::chrono::milliseconds>(20s, 1s);
  for (auto _ : state) {
    auto sink = std::make_shared<observation::ObservationSink>();
    sink->channel = std::make_shared<TakingChannel>(*sink);
    auto supervisor = std::make_shared<testing::AnsweringSupervisor>();
    auto run = quorvil::bench::observer_run(sink, supervisor);
    const double cpu_before = process_cpu_ms();
    auto task = core::JoinHandle<bool>::spawn(observation::run_participant_observer(run));
    std::this_thread::sleep_for(observed);
    run.stop.own->store(true);
    (void)core::Runtime::global().block_on(task.wait_for(5s), 6s);
    const double cpu = process_cpu_ms() - cpu_before;
    const double minutes = std::chrono::duration<double>(observed).count() / 60.0;
    state.counters["cpu_ms_per_recorded_minute"] = cpu / minutes;
    state.counters["scans_per_minute"] = supervisor->scans.load() / minutes;
  }
}
BENCHMARK(BM_ObserverCpuPerRecordedMinute)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
