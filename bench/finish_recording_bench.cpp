// Finishing an hour-long recording whose capture kept both sources mixed: from the finish
// command's start to the ready meeting, with the later stages idle and no encoder left to
// wait for. Reports how far the peak memory rose beyond the kept audio buffer.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "bench_size.h"
#include "capture/audio_pipeline_state.h"
#include "host/managed_state.h"
#include "live_transcription/live_transcript_queue.h"
#include "live_transcription/transcript_autosave_state.h"
#include "recording/finish_recording.h"
#include "recording/finish_stages.h"
#include "sessions/session_manager.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvil;

// An hour, or a minute for the smoke run.
const std::size_t kHourOfPcm = quorvil::bench::sized<std::size_t>(16000 * 2 * 3600, 16000 * 2 * 60);
// One line every two seconds covers the same span as the audio: 1,800 lines for the hour, 30 for
// the minute.
const int kLines = quorvil::bench::sized(1800, 30);

// Linux gives `ru_maxrss` in KiB. It is the highest value since the process started and never
// falls, so a difference of two readings shows only growth beyond the earlier peak.
long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

fs::path scratch_dir() {
  std::string pattern = (fs::temp_directory_path() / "quorvil-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  ::setenv("XDG_DATA_HOME", (fs::path(pattern) / "xdg").c_str(), 1);
  return pattern;
}

// Fills the capture's kept audio and its live lines by hand, without a device or a running
// transcription.
std::unique_ptr<capture::AudioPipelineHandle> hour_long_capture() {
  auto handle = std::make_unique<capture::AudioPipelineHandle>();
  std::vector<std::uint8_t> block(1 << 20);
  for (std::size_t done = 0; done < kHourOfPcm; done += block.size()) {
    // The last block shrinks to the remainder, and `done` then advances by that smaller size to
    // end exactly at the total. An hour is 115,200,000 bytes: 109 whole blocks and one of 905,216.
    block.resize(std::min(block.size(), kHourOfPcm - done));
    // The value depends on the offset in the whole recording, so the pattern runs on across block
    // edges. Offset 100 gives 3100 >> 4 = 193.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(((done + i) * 31) >> 4);
    handle->kept_pcm->append(block);
  }
  handle->live_lines = std::make_shared<live_transcription::LiveTranscriptLines>();
  for (int i = 0; i < kLines; ++i) {
    storage::TranscriptLine line;
    line.id = "line-" + std::to_string(i);
    line.timestamp = static_cast<std::uint64_t>(i) * 2000;
    line.speaker = i % 2 ? "Speaker 1" : "Speaker 2";
    line.text = "The quarterly numbers are ready for review and the budget is approved for Friday.";
    line.is_final = true;
    handle->live_lines->append(std::move(line));
  }
  return handle;
}

void BM_FinishOneHourRecording(benchmark::State& state) {
  storage::set_active_account_scope(1);
  long extra_kib = 0;
  for (auto _ : state) {
    // All the preparation down to the memory reading stays outside the measured time.
    state.PauseTiming();
    const auto dir = scratch_dir();
    fs::create_directories(dir / "sessions");
    auto manager = std::make_shared<sessions::SessionManager>(storage::StorageRoot::active_account(dir / "sessions"));
    host::StateRegistry states;
    auto manager_state = std::make_shared<sessions::SessionManagerState>(sessions::SessionManagerState{manager});
    auto pipelines = std::make_shared<capture::AudioPipelineState>();
    auto autosave = std::make_shared<live_transcription::TranscriptAutosaveState>();
    settings::RuntimeConfig runtime;
    runtime.asr_transcription.cloud_stt_mode = settings::CloudSttMode::RealtimeBatch;
    auto config = std::make_shared<settings::ConfigWrapper>(runtime);
    states.manage(manager_state);
    states.manage(pipelines);
    // Whole-meeting transcription stays out: this measures the finish's own work.
    auto stages = std::make_shared<recording::FinishStagesState>();
    stages->stages.transcribe_meeting =
        [](recording::BatchTranscriptionRequest) -> core::Task<core::Result<std::optional<recording::MeetingTranscription>>> {
      co_return std::optional<recording::MeetingTranscription>{};
    };
    states.manage(stages);
    // There is no shell here, only the registry. The handle holds a pointer to `states`, which has
    // to outlive it.
    const host::AppHandle app{nullptr, &states};
    if (!core::Runtime::global().block_on(manager->begin_session_recording("Hour", false), std::chrono::seconds(30))) {
      std::abort();
    }
    // The lambda captures nothing and takes the handle by value, so the coroutine's own frame
    // keeps it alive while the lock is awaited.
    auto place = [](capture::AudioPipelineState* slot, std::unique_ptr<capture::AudioPipelineHandle> handle) -> core::Task<void> {
      auto held = co_await slot->lock();
      *held.handle = std::move(handle);
    };
    (void)core::Runtime::global().block_on(place(pipelines.get(), hour_long_capture()), std::chrono::seconds(30));
    // Read after the hour of audio is in place, so that buffer belongs to the baseline and not to
    // the finish.
    const long before = peak_rss_kib();
    state.ResumeTiming();

    // The finish takes over the transition lock's guard, so it has to be acquired first and moved
    // in.
    auto guard = host::recording_transition_lock().try_acquire();
    auto finished = core::Runtime::global().block_on(
        recording::run_finish_in_memory_scope(app, *manager_state, *pipelines, *autosave, *config, std::move(*guard)),
        std::chrono::minutes(5));
    if (!finished || !finished->success) state.SkipWithError("the finish did not end ready");

    state.PauseTiming();
    // The process's peak stays up after the first round, so later rounds often add nothing, and
    // the largest difference is kept. Rises of 40,000, 0 and 0 KiB are reported as 39.06 MiB.
    extra_kib = std::max(extra_kib, peak_rss_kib() - before);
    std::error_code ec;
    fs::remove_all(dir, ec);
    // The next round begins by pausing, which needs a running timer.
    state.ResumeTiming();
  }
  state.counters["extra_peak_MiB"] = static_cast<double>(extra_kib) / 1024.0;
}
// Wall-clock time, so that waiting and work on other threads count as well.
BENCHMARK(BM_FinishOneHourRecording)->Unit(benchmark::kMillisecond)->Iterations(quorvil::bench::iterations(3))->UseRealTime();

}  // namespace
