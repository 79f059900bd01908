// The meeting calendar's costs, over meeting folders written by the program's own writers: the
// `list_session_calendar_events` command over a thousand meetings, a hundred of them left
// unfinished and estimated from their traces (four processing-timing journal files of 256 KB,
// a live transcript of 5,000 lines and three WAV files each); one estimate over 4 MB of
// journal and a live transcript of 10,000 lines; and one tick of the calendar reminder with
// 250 events on each connected calendar. Targets (Release): a median under 250 ms a listing,
// under 30 ms an estimate, under 50 µs a tick.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_size.h"
#include "calendars/calendar_integrations.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "detection_commands/reminder_loop.h"
#include "diagnostics/diagnostics_log.h"
#include "host/chat_cancel_state.h"
#include "scratch_dir.h"
#include "session_calendar/meeting_times.h"
#include "sessions/session_manager.h"
#include "settings/settings_file.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "storage/capture_recovery.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"
#include "storage/transcript_store.h"
#include "support/command_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvil;
using namespace std::chrono_literals;

constexpr storage::UserId kUser = 7;
constexpr std::int64_t kHour = 3'600'000;
// 2026-03-01T00:00:00Z: the meetings lie in the 93 days from here.
constexpr std::int64_t kFirstDay = 1'772'323'200'000;
const std::string kRecordedAt = "2026-03-01T09:00:00+00:00";

const int kMeetings = bench::sized(1000, 10);
const int kEstimatedStride = 10;
const std::size_t kJournalFileBytes = bench::sized<std::size_t>(256 * 1024, 4096);
const std::size_t kTranscriptLines = bench::sized<std::size_t>(5000, 50);

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) std::abort();
}

std::string meeting_id(int i) { return fmt::format("2026-03-{:02}_{:06}_Meeting", 1 + i % 28, i); }

// A meeting record as the store writes it: finished, or live with no end yet.
void write_record(const storage::StorageRoot& root, const std::string& id, std::int64_t start, bool finished) {
  storage::SessionMetadata record;
  record.id = id;
  record.name = "Weekly sync " + id.substr(id.size() - 14, 6);
  record.state = storage::SessionState::Ready;
  record.created_at = *session_calendar::calendar_time_text(start);
  record.updated_at = record.created_at;
  std::optional<std::string> ended;
  if (finished) ended = session_calendar::calendar_time_text(start + kHour);
  record.meeting = storage::MeetingMetadata{"live", record.created_at, record.created_at, ended};
  if (!storage::save_session_metadata(root, record)) std::abort();
}

// The processing-timing journal: its rotated files filled with the timings of processing
// runs, each run started by a "processing_started" line; with `finished` the last run is the
// live finish (else the recording ended without one, and its end comes from the audio and
// the live transcript).
void write_journal(const fs::path& data, const std::string& id, std::int64_t start, std::size_t file_bytes,
                   bool finished) {
  const char* kinds[] = {"transcription", "summary", "todo_extraction", "speaker_attribution"};
  const char* files[] = {"diagnostics.3.jsonl", "diagnostics.2.jsonl", "diagnostics.1.jsonl", "diagnostics.jsonl"};
  std::uint64_t sequence = 0;
  for (const char* file : files) {
    std::string text;
    while (text.size() < file_bytes) {
      ++sequence;
      const std::int64_t at = start + static_cast<std::int64_t>(sequence) * 10;
      const std::string run = fmt::format("p-{}", sequence / 20);
      if (sequence % 20 == 0) {
        const core::Json details = {{"processing_run_id", run}, {"kind", kinds[sequence / 20 % 4]},
                                    {"details", {{"session_id", id}}}};
        text += diagnostics::diagnostics_line({"run-1", sequence, at, "processing_started"}, details);
      } else {
        const core::Json details = {{"processing_run_id", run},
                                    {"step", fmt::format("step_{}", sequence % 20)},
                                    {"elapsed_ms", sequence % 997},
                                    {"details", {{"session_id", id}, {"chunk", sequence % 64}}}};
        text += diagnostics::diagnostics_line({"run-1", sequence, at, "processing_step_finished"}, details);
      }
    }
    write_file(data / "processing-timing" / file, text);
  }
  if (!finished) return;
  const core::Json finish = {{"processing_run_id", "p-last"}, {"kind", "live_finish"}, {"details", {{"session_id", id}}}};
  const fs::path last = data / "processing-timing" / "diagnostics.jsonl";
  std::ifstream in(last, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  write_file(last, text + diagnostics::diagnostics_line({"run-1", ++sequence, start + kHour, "processing_started"}, finish));
}

void write_transcript(const storage::StorageRoot& root, const std::string& id, std::size_t count) {
  std::vector<storage::TranscriptLine> lines(count);
  for (std::size_t i = 0; i < count; ++i) {
    lines[i].id = fmt::format("line-{}", i);
    lines[i].text = "So the next step is to send the revised estimate to the customer before Friday.";
    lines[i].speaker = i % 2 ? "Ada" : "Grace";
    lines[i].timestamp = i * 600;
    lines[i].end_timestamp = i * 600 + 550;
    lines[i].confidence = 0.93f;
    lines[i].is_final = true;
  }
  if (!storage::save_realtime_transcript(root, id, lines)) std::abort();
}

// Three capture segments of a second of 16 kHz mono audio each, as the capture copy writes them.
void write_audio(const fs::path& folder) {
  const std::uint64_t pcm = 32'000;
  for (int n = 1; n <= 3; ++n) {
    write_file(folder / "audio" / fmt::format("{:04}.wav", n), storage::recovery_wav_header(pcm) + std::string(pcm, '\0'));
  }
}

void write_estimated_meeting(const storage::StorageRoot& root, const fs::path& base, const std::string& id,
                             std::int64_t start, std::size_t journal_bytes, std::size_t transcript_lines,
                             bool finished) {
  fs::create_directories(base / id / "data");
  write_record(root, id, start, false);
  write_journal(base / id / "data", id, start, journal_bytes, finished);
  write_transcript(root, id, transcript_lines);
  write_audio(base / id);
}

// The `list_session_calendar_events` command as the calendar window calls it for 93 days.
void BM_ListCalendarOver1000MeetingsWith100Estimated(benchmark::State& state) {
  storage::set_active_account_scope(kUser);
  bench::ScratchDir dir;
  const storage::StorageRoot root = storage::StorageRoot::active_account(dir.path() / "sessions");
  const fs::path base = *storage::scoped_storage_root(root);
  for (int i = 0; i < kMeetings; ++i) {
    const std::string id = meeting_id(i);
    const std::int64_t start = kFirstDay + (i % 90) * 24 * kHour + 9 * kHour + i;
    if (i % kEstimatedStride == 0) {
      // Every other one ended without a live finish.
      write_estimated_meeting(root, base, id, start, kJournalFileBytes, kTranscriptLines, i % (2 * kEstimatedStride) == 0);
    } else {
      fs::create_directories(base / id / "data");
      write_record(root, id, start, true);
    }
  }
  testing::CommandHarness harness;
  harness.states().manage(std::make_shared<sessions::SessionManagerState>(
      sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(root)}));
  const core::Json range = {{"rangeStart", kFirstDay}, {"rangeEnd", kFirstDay + 93 * 24 * kHour}};
  for (auto _ : state) {
    auto answer = harness.call("list_session_calendar_events", range, {}, std::chrono::minutes(5));
    if (!answer || !answer->ok || answer->value["meetings"].size() != static_cast<std::size_t>(kMeetings) ||
        !answer->value["meetings"][0]["timeEstimated"].get<bool>()) {
      state.SkipWithError("the listing did not place every meeting");
      break;
    }
  }
  storage::set_active_account_scope(std::nullopt);
}
BENCHMARK(BM_ListCalendarOver1000MeetingsWith100Estimated)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::iterations(10))
    ->Repetitions(bench::repetitions(3))
    ->ReportAggregatesOnly(true);

// One unfinished meeting's times from 4 MB of journal, 10,000 live-transcript lines and its
// audio: a recording that ended without a live finish, so that every trace is read.
void BM_EstimateFrom4MBOfJournalAnd10000Lines(benchmark::State& state) {
  storage::set_active_account_scope(kUser);
  bench::ScratchDir dir;
  const storage::StorageRoot root = storage::StorageRoot::active_account(dir.path() / "sessions");
  const fs::path base = *storage::scoped_storage_root(root);
  const std::string id = meeting_id(0);
  write_estimated_meeting(root, base, id, kFirstDay + 9 * kHour, bench::sized<std::size_t>(1024 * 1024, 4096),
                          bench::sized<std::size_t>(10'000, 50), false);
  auto record = storage::read_session_record_file(base / id);
  if (!record || !record->record) std::abort();
  const std::int64_t now = kFirstDay + 30 * 24 * kHour;
  for (auto _ : state) {
    auto times = session_calendar::estimate_meeting_times(base / id, *record->record, now);
    if (!times || times->started_at != session_calendar::calendar_time_text(kFirstDay + 9 * kHour)) {
      state.SkipWithError("the meeting was not estimated");
      break;
    }
    benchmark::DoNotOptimize(times);
  }
  storage::set_active_account_scope(std::nullopt);
}
BENCHMARK(BM_EstimateFrom4MBOfJournalAnd10000Lines)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(30))
    ->Repetitions(bench::repetitions(3))
    ->ReportAggregatesOnly(true);

// One tick of the reminder as its loop runs it, Google and Outlook connected with 250 timed
// events each (one under way), detection on and the person free: after the first tick offered
// the meeting, a tick changes nothing. Timed on the run time's thread.
core::Task<std::chrono::steady_clock::duration> timed_tick(
    host::AppHandle app, std::shared_ptr<detection_commands::MeetingDetectionState> detection,
    std::shared_ptr<calendars::CalendarIntegrations> integrations) {
  const auto started = std::chrono::steady_clock::now();
  co_await detection_commands::calendar_reminder_step(app, detection, integrations);
  co_return std::chrono::steady_clock::now() - started;
}

void BM_ReminderTickWith250EventsPerCalendar(benchmark::State& state) {
  auto integrations = std::make_shared<calendars::CalendarIntegrations>(calendars::NotConfigured{},
                                                                        calendars::NotConfigured{}, nullptr);
  const core::SystemTime now = core::now_utc();
  for (auto provider : {calendars::CalendarProvider::Google, calendars::CalendarProvider::Outlook}) {
    auto connection = calendars::new_calendar_connection("refresh", integrations->now());
    for (int i = 0; i < 250; ++i) {
      // Every half hour from a day ago; the one at 125 is under way.
      const core::SystemTime start = now - 125 * 30min + i * 30min - 5min;
      connection.events.push_back(calendars::CalendarEvent{fmt::format("event-{}", i), fmt::format("Meeting {}", i),
                                                           calendars::TimedSpan{{start}, {start + 25min}},
                                                           {"Ada", "Grace"}, std::nullopt});
    }
    integrations->slot(provider).state = std::move(connection);
  }
  testing::CommandHarness harness;
  auto record = settings::default_settings();
  record.meeting_detection.enabled = true;
  harness.states().manage(
      std::make_shared<settings::SettingsState>(record, [](const settings::Settings&) { return core::ok(); }));
  harness.states().manage(std::make_shared<host::ChatCancelState>());
  auto detection = std::make_shared<detection_commands::MeetingDetectionState>();
  storage::set_active_account_scope(kUser);

  for (auto _ : state) {
    auto took = core::Runtime::global().block_on(timed_tick(harness.app(), detection, integrations), 10s);
    if (!took) {
      state.SkipWithError(took.error().message.c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(*took).count());
  }
  storage::set_active_account_scope(std::nullopt);
  std::lock_guard lock(detection->detection.calendar_mutex);
  if (!detection->detection.calendar_prompt) state.SkipWithError("the meeting under way was not offered");
}
BENCHMARK(BM_ReminderTickWith250EventsPerCalendar)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(bench::iterations(20000))
    ->Repetitions(bench::repetitions(9))
    ->ReportAggregatesOnly(true);

}  // namespace
