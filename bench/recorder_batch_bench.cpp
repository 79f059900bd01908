// The screen recorder's batch transcript. Targets (Release): one poll cycle of 500 rows under
// the record's lock under 5 ms, with the answer's parse excluded and then included; the drain's
// lines made of 5,000 rows under 50 ms; the activity meter's thread over a minute of a batch
// recording under 0.1 % of one core.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <time.h>

#include <thread>

#include "bench_size.h"
#include "recorder_sidecar/batch_poller.h"
#include "recorder_sidecar/recorder_start.h"
#include "recording/recorder_activity_meter.h"

namespace {

using namespace quorvil;
using namespace quorvil::recorder_sidecar;
using namespace std::chrono_literals;

constexpr std::int64_t kStart = 1'767'000'000'000;

// Ids run on from first, and three neighbours share a chunk: ids 3, 4 and 5 all get chunk 1. The
// timestamp follows the position in the page, not the id, so each page starts again at
// 09:00:00.000 and position 61 gives 09:01:01.061.
std::vector<RawBatchRow> rows(std::int64_t first, std::size_t count) {
  std::vector<RawBatchRow> out;
  for (std::size_t i = 0; i < count; ++i) {
    const auto id = first + static_cast<std::int64_t>(i);
    out.push_back({id, id / 3,
                   fmt::format("row {} of the meeting: we go over item {} of the plan and its budget", id, id % 97),
                   fmt::format("2025-12-29 09:{:02}:{:02}.{:03}", (i / 60) % 60, i % 60, i % 1000)});
  }
  return out;
}

// Writes the rows as the JSON text that read_raw_sql_rows parses in the variant with parsing; the
// keys here must match the ones it reads.
std::string answer_of(const std::vector<RawBatchRow>& page) {
  core::Json body = core::Json::array();
  for (const auto& row : page) {
    body.push_back({{"id", row.id}, {"audio_chunk_id", row.audio_chunk_id}, {"transcription", row.transcription},
                    {"timestamp", row.timestamp}});
  }
  return body.dump();
}

AudioManager recording() {
  AudioManager state;
  state.recording = true;
  state.session_id = "session-1767000000";
  state.started_at_ms = kStart;
  state.watermarks = Watermarks{0, 0, 0};
  return state;
}

// Each cycle a new page of rows, as a recorder's backlog drains.
void poll_cycles(benchmark::State& state, bool parse) {
  // The manager and the guard outlive the iterations, so whatever a cycle leaves in them is
  // carried into the next, apart from the rows cleared below.
  AudioManager manager = recording();
  live_transcription::TranscriptHistory guard;
  std::int64_t next = 1;
  for (auto _ : state) {
    state.PauseTiming();
    const auto page = rows(next, bench::sized<std::size_t>(kBatchPageRows, 20));
    // Made in both variants and while the clock is paused, so the timed difference between them is
    // the parse alone.
    const std::string body = answer_of(page);
    // Moves past the ids just used, so no page repeats a row: after ids 1 to 500 the next page
    // begins at 501.
    next += static_cast<std::int64_t>(page.size());
    // Emptied before each cycle, so that the rows kept from earlier pages do not pile up and make
    // later cycles cost more.
    manager.batch_rows.clear();
    state.ResumeTiming();
    std::vector<PolledLine> shown;
    if (parse) {
      auto read = read_raw_sql_rows(body);
      shown = take_polled_rows(manager, guard, *read, kStart);
    } else {
      shown = take_polled_rows(manager, guard, page, kStart);
    }
    benchmark::DoNotOptimize(shown);
  }
}

void BM_PollCycleUnderTheLock(benchmark::State& state) { poll_cycles(state, false); }
void BM_PollCycleWithItsParse(benchmark::State& state) { poll_cycles(state, true); }

void BM_DrainLinesOf5000Rows(benchmark::State& state) {
  const auto all = rows(1, bench::sized<std::size_t>(5000, 20));
  for (auto _ : state) {
    auto lines = batch_lines_of(all, kStart, kStart);
    benchmark::DoNotOptimize(lines);
  }
}

double thread_cpu_seconds() {
  // This clock counts the calling thread only, so the function has to be called on the very thread
  // being measured.
  timespec at{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
  return static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) / 1e9;
}

// The meter's thread over a batch recording, as a share of one core.
void BM_ActivityMeterThread(benchmark::State& state) {
  const auto span = bench::sized<std::chrono::milliseconds>(60s, 300ms);
  for (auto _ : state) {
    {
      // The inner block releases the mutex before the meter starts; held any longer, it would stay
      // locked through the whole sleep. The pointer is declared before the lock, so it is
      // destroyed after it and the mutex is still alive at the unlock.
      auto shared = audio_manager();
      std::lock_guard lock(shared->mutex);
      shared->state.recording = true;
      shared->state.cloud_stt_mode = settings::CloudSttMode::Batch;
    }
    recording::ActivityMeter meter;
    meter.watchdog = std::make_shared<recording::RecordingWatchdog>();
    // Armed before the thread exists, because the meter is started with the generation this
    // returns.
    const auto generation = meter.watchdog->arm_state("m1", std::chrono::steady_clock::now(), meter.app);
    double cpu = 0;
    std::thread thread([&] {
      recording::run_recorder_activity_meter(meter, generation);
      // Read as the thread's last act, once the meter has returned. A new thread's clock starts
      // from zero, so no earlier reading needs subtracting.
      cpu = thread_cpu_seconds();
    });
    std::this_thread::sleep_for(span);
    // The disarm comes before the join, which waits for the meter's function to return. The join
    // also orders the thread's write to cpu before the read below, so a plain double is enough.
    meter.watchdog->disarm(recording::WatchdogEnvironment{});
    thread.join();
    // For example, 0.03 s of processor time over a 60 s span gives 0.05 percent.
    state.counters["core_percent"] = 100.0 * cpu / std::chrono::duration<double>(span).count();
  }
}

}  // namespace

BENCHMARK(BM_PollCycleUnderTheLock)->Iterations(quorvil::bench::iterations(200))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollCycleWithItsParse)->Iterations(quorvil::bench::iterations(200))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrainLinesOf5000Rows)->Iterations(quorvil::bench::iterations(50))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActivityMeterThread)->Iterations(1)->Unit(benchmark::kSecond);
