// The meeting store's costs: creating many meetings, the `list_sessions` command over a
// thousand meetings by transcript length, the start-up pass over them beside the plain listing, and replacing session.json durably (two flushes) next to the
// atomic replacement (none).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <fstream>
#include <vector>

#include "process_cpu.h"
#include "bench_size.h"
#include "scratch_dir.h"
#include "sessions/session_creation.h"
#include "sessions/session_listing.h"
#include "sessions/session_manager.h"
#include "support/command_harness.h"
#include "storage/recording_files.h"
#include "storage/transcript_store.h"
#include "storage/account_scope.h"
#include "storage/file_replace.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvil::sessions;
using namespace quorvil::storage;

using quorvil::bench::ScratchDir;

const int kMeetings = quorvil::bench::sized(1000, 50);
// Five of them, spread over the list, are taken for interrupted recordings.
const int kInterruptedStride = kMeetings / 5;

using quorvil::bench::process_cpu_seconds;

void create_meetings(const StorageRoot& root) {
  for (int i = 0; i < kMeetings; ++i) {
    if (!create_session_storage(root, "Meeting " + std::to_string(i % 50), false)) std::abort();
  }
}

void BM_Create1000Meetings(benchmark::State& state) {
  set_active_account_scope(1);
  std::optional<ScratchDir> dir;
  for (auto _ : state) {
    state.PauseTiming();
    dir.reset();
    dir.emplace();
    StorageRoot root = StorageRoot::active_account(dir->path() / "sessions");
    state.ResumeTiming();
    create_meetings(root);
  }
}
BENCHMARK(BM_Create1000Meetings)->Unit(benchmark::kMillisecond)->Iterations(quorvil::bench::iterations(3));

SessionMetadata sample_record() {
  SessionMetadata record;
  record.id = "2025-03-04_091502_Weekly_sync";
  record.name = "Weekly sync";
  record.state = SessionState::Ready;
  record.created_at = "2025-03-04T09:15:02.123456+00:00";
  record.updated_at = record.created_at;
  record.context_files = {"/home/user/notes.pdf"};
  return record;
}

void BM_DurableSessionJsonWrite(benchmark::State& state) {
  ScratchDir dir;
  StorageRoot root = StorageRoot::fixed(dir.path());
  SessionMetadata record = sample_record();
  fs::create_directories(dir.path() / record.id);
  for (auto _ : state) {
    if (!save_session_metadata(root, record)) std::abort();
  }
}
BENCHMARK(BM_DurableSessionJsonWrite)->Unit(benchmark::kMicrosecond);

void BM_AtomicSessionJsonWrite(benchmark::State& state) {
  ScratchDir dir;
  std::string text = *session_metadata_text(sample_record());
  for (auto _ : state) {
    if (!write_file_atomic(dir.path() / "session.json", text)) std::abort();
  }
}
BENCHMARK(BM_AtomicSessionJsonWrite)->Unit(benchmark::kMicrosecond);

// A meeting left by a killed recording: state recording, a minute of kept audio and a journal
// of two lines.
void mark_interrupted(const StorageRoot& root, const std::string& id) {
  SessionMetadata record = sample_record();
  record.id = id;
  record.state = SessionState::Recording;
  if (!save_session_metadata(root, record)) std::abort();
  const fs::path folder = *scoped_storage_root(root) / id;
  fs::create_directories(folder / "audio");
  std::ofstream(capture_pcm_path(folder), std::ios::binary) << std::string(60 * 32000, '\x01');
  std::ofstream(line_journal_path(folder)) << transcript_line_to_json({.id = "j1", .text = "one"}).dump() << "\n"
                                           << transcript_line_to_json({.id = "j2", .text = "two"}).dump() << "\n";
}

// A thousand meetings with content: twenty live lines each.
void create_meetings_with_content(const StorageRoot& root) {
  std::vector<TranscriptLine> lines(20);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lines[i].id = "line-" + std::to_string(i);
    lines[i].timestamp = i * 1000;
    lines[i].text = "The quarterly numbers are ready for review.";
    lines[i].is_final = true;
  }
  const fs::path base = *scoped_storage_root(root);
  for (int i = 0; i < kMeetings; ++i) {
    SessionMetadata record = sample_record();
    record.id = "meeting-" + std::to_string(i);
    fs::create_directories(base / record.id);
    if (!save_session_metadata(root, record) || !save_realtime_transcript(root, record.id, lines)) std::abort();
  }
}

// A recorded meeting: the meeting block, and `line_count` final lines of a live transcript as
// the recorder writes them (none: no transcript file).
void create_recorded_meetings(const StorageRoot& root, std::size_t line_count) {
  std::vector<TranscriptLine> lines(line_count);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lines[i].id = "rt-" + std::to_string(i);
    lines[i].timestamp = i * 4000;
    lines[i].end_timestamp = i * 4000 + 3500;
    lines[i].speaker = i % 2 ? "Ana" : "Ben";
    lines[i].text = "The quarterly numbers are ready for review, and the forecast for next year follows.";
    lines[i].confidence = 0.93f;
    lines[i].is_final = true;
  }
  const fs::path base = *scoped_storage_root(root);
  for (int i = 0; i < kMeetings; ++i) {
    SessionMetadata record = sample_record();
    record.id = "meeting-" + std::to_string(i);
    record.meeting = MeetingMetadata{"live", record.created_at, record.created_at, std::nullopt};
    fs::create_directories(base / record.id);
    if (!save_session_metadata(root, record)) std::abort();
    if (line_count > 0 && !save_realtime_transcript(root, record.id, lines)) std::abort();
  }
}

// The `list_sessions` command as the meeting list calls it, over a thousand recorded meetings
// (each has content: its meeting block) of 0, 100 and 600 transcript lines each, written some
// seconds before as a person's meetings were (a transcript changed within the last three
// seconds is read again at each listing). The first listing, which reads every transcript, is
// reported on its own.
void BM_ListSessionsCommandOver1000MeetingsWithContent(benchmark::State& state) {
  set_active_account_scope(1);
  ScratchDir dir;
  StorageRoot root = StorageRoot::active_account(dir.path() / "sessions");
  create_recorded_meetings(root, static_cast<std::size_t>(state.range(0)));
  if (!quorvil::bench::smoke_run()) std::this_thread::sleep_for(std::chrono::milliseconds(3100));
  quorvil::testing::CommandHarness harness;
  harness.states().manage(
      std::make_shared<SessionManagerState>(SessionManagerState{std::make_shared<SessionManager>(root)}));
  auto listed = [&] {
    auto answer = harness.call("list_sessions", nlohmann::ordered_json::object(), {}, std::chrono::minutes(5));
    return answer && answer->ok && answer->value["data"].size() == static_cast<std::size_t>(kMeetings) &&
           answer->value["data"][0]["transcriptLineCount"] == state.range(0);
  };
  const double first_before = process_cpu_seconds();
  const bool first = listed();
  state.counters["first_listing_cpu_ms"] = benchmark::Counter(1000.0 * (process_cpu_seconds() - first_before));
  double cpu_seconds = 0;
  for (auto _ : state) {
    const double cpu_before = process_cpu_seconds();
    const bool ok = first && listed();
    cpu_seconds += process_cpu_seconds() - cpu_before;
    if (!ok) {
      state.SkipWithError("list_sessions did not list every meeting with its lines");
      break;
    }
  }
  // The command runs on the runtime's threads: the process's CPU time is what it costs.
  state.counters["cpu_ms_per_listing"] =
      benchmark::Counter(1000.0 * cpu_seconds / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ListSessionsCommandOver1000MeetingsWithContent)
    ->ArgName("lines")
    ->Arg(0)
    ->Arg(100)
    ->Arg(600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The plain listing the start-up pass is measured against.
void BM_ListSessions1000MeetingsWithContent(benchmark::State& state) {
  set_active_account_scope(1);
  ScratchDir dir;
  StorageRoot root = StorageRoot::active_account(dir.path() / "sessions");
  create_meetings_with_content(root);
  for (auto _ : state) {
    if (list_session_metadata(root, std::nullopt)->size() != static_cast<std::size_t>(kMeetings)) std::abort();
  }
}
BENCHMARK(BM_ListSessions1000MeetingsWithContent)->Unit(benchmark::kMillisecond);

// The start-up pass (recovery check of every folder, stale temporaries, then the
// reconciliation's listing) when nothing was interrupted.
void BM_StartupPass1000MeetingsNoneInterrupted(benchmark::State& state) {
  set_active_account_scope(1);
  ScratchDir dir;
  StorageRoot root = StorageRoot::active_account(dir.path() / "sessions");
  create_meetings_with_content(root);
  for (auto _ : state) {
    if (!reconcile_interrupted_sessions(root)) std::abort();
  }
}
BENCHMARK(BM_StartupPass1000MeetingsNoneInterrupted)->Unit(benchmark::kMillisecond);

// The same start after five killed recordings of a minute each: their recovery copies are
// written (and flushed) within it.
void BM_StartupPassRecoversFiveOf1000Meetings(benchmark::State& state) {
  set_active_account_scope(1);
  ScratchDir dir;
  StorageRoot root = StorageRoot::active_account(dir.path() / "sessions");
  create_meetings_with_content(root);
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 5; ++i) {
      const fs::path folder = *scoped_storage_root(root) / ("meeting-" + std::to_string(i * kInterruptedStride));
      fs::remove(folder / "data" / "capture_interruption.json");
      mark_interrupted(root, "meeting-" + std::to_string(i * kInterruptedStride));
    }
    state.ResumeTiming();
    if (reconcile_interrupted_sessions(root) != 5u) std::abort();
  }
}
BENCHMARK(BM_StartupPassRecoversFiveOf1000Meetings)->Unit(benchmark::kMillisecond)->Iterations(quorvil::bench::iterations(5));

}  // namespace
