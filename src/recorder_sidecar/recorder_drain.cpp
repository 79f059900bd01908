// The drain of a recorder recording at its pause or finish. In the batch modes the recorder may
// still be transcribing what it recorded, so its table is asked again until several answers
// in a row bring nothing or the time is up; its rows are journaled as they come.
#include <fmt/format.h>

#include <algorithm>

#include "live_transcription/transcript_text.h"
#include "recorder_sidecar/asr_launch_config.h"
#include "recorder_sidecar/meeting_lines.h"
#include "recorder_sidecar/recorder_lines_event.h"
#include "recorder_sidecar/recorder_process.h"
#include "recorder_sidecar/recorder_start.h"
#include "recorder_sidecar/recorder_trace.h"

namespace quorvil::recorder_sidecar {
namespace {

constexpr int kEmptyAnswersToEnd = 3;

using Clock = std::chrono::steady_clock;

// One drain query: the rows, or none for a failed answer (already logged).
core::Task<std::optional<std::vector<RawBatchRow>>> drain_query(core::net::HttpClient& client, std::int64_t cursor) {
  auto answer = co_await post_raw_sql(client, rows_sql(cursor), kRowsQueryLimit);
  if (!answer) {
    trace_err("[BatchPoller] Drain request error: " + answer.error().message);
    co_return std::nullopt;
  }
  if (!answer->success()) {
    trace_err(fmt::format("[BatchPoller] Drain /raw_sql returned {} {}", answer->status, reason_phrase_or_nothing(answer->status)));
    co_return std::nullopt;
  }
  auto rows = read_raw_sql_rows(answer->body);
  if (!rows) {
    trace_err("[BatchPoller] Drain parse error: " + rows.error().message);
    co_return std::nullopt;
  }
  co_return std::move(*rows);
}

// Nothing of them only in memory while the drain goes on: each row with a text is in the
// meeting's journal as it arrives.
void journal_rows(const std::vector<RawBatchRow>& rows, std::int64_t started_at_ms) {
  auto lines = current_meeting_lines();
  if (!lines) return;
  const std::int64_t now = wall_clock_ms();
  for (const auto& row : rows) {
    std::string text = cleaned_row_text(row.transcription);
    if (text.empty()) continue;
    lines->append(recorder_batch_line(started_at_ms, row.id, row_offset_ms(row.timestamp, started_at_ms, now), std::move(text)));
  }
}

// Steps 6.2 to 6.6: asks until the recorder has nothing more or the time is up.
core::Task<void> drain_rows(SharedAudioManager& manager, const DrainTimings& timing, std::int64_t started_at_ms) {
  const auto deadline = Clock::now() + timing.timeout;
  const auto grace_end = Clock::now() + timing.grace;
  auto client = local_http_client();
  int empty = 0;
  while (true) {
    if (Clock::now() >= deadline) {
      trace_out(fmt::format("[BatchPoller] Drain timeout reached ({}s)", whole_seconds(timing.timeout)));
      co_return;
    }
    co_await core::sleep_for(timing.interval);
    std::int64_t cursor = 0;
    {
      std::lock_guard lock(manager.mutex);
      if (!manager.state.watermarks) co_return;
      cursor = manager.state.watermarks->cursor;
    }
    auto rows = co_await drain_query(*client, cursor);
    if (rows && !rows->empty()) {
      empty = 0;
      const std::int64_t highest = std::ranges::max(*rows, {}, &RawBatchRow::id).id;
      trace_out(fmt::format("[BatchPoller] Drain: {} new rows, cursor {} -> {}", rows->size(), cursor, highest));
      bool kept = false;
      {
        std::lock_guard lock(manager.mutex);
        AudioManager& s = manager.state;
        if (s.watermarks) {
          s.watermarks->cursor = highest;
          s.batch_rows.insert(s.batch_rows.end(), rows->begin(), rows->end());
          kept = true;
        }
      }
      if (kept) journal_rows(*rows, started_at_ms);
      continue;
    }
    if (Clock::now() < grace_end) continue;
    ++empty;
    if (rows) {
      trace_out(fmt::format("[BatchPoller] Drain: empty poll #{}", empty));
    } else {
      trace_out(fmt::format("[BatchPoller] Drain: non-200 or parse error, empty rows (consecutive_empty={})", empty));
    }
    if (empty >= kEmptyAnswersToEnd) {
      trace_out("[BatchPoller] Drain complete (3 consecutive empty polls)");
      co_return;
    }
  }
}

void emit_batch_result(const host::AppHandle& app, const std::vector<SidecarLine>& lines, std::size_t rows,
                       const std::string& session_id, std::int64_t started_at_ms) {
  std::string joined;
  for (const auto& line : lines) {
    if (!joined.empty()) joined += '\n';
    joined += line.text;
  }
  if (joined.empty()) return;
  trace_out(fmt::format("[BatchPoller] Emitting batch result ({} segments, {} chars)", rows, joined.size()));
  RecorderTranscriptLinePayload payload{session_id, -1, wall_clock_ms() - started_at_ms, "[Batch result]\n" + joined, true};
  if (auto sent = emit_recorder_transcript_line(app, payload); !sent) {
    trace_err("[BatchPoller] Failed to emit batch result: " + sent.error().message);
  }
}

const char* fallback_label(bool from_finals) { return from_finals ? "realtime" : "partial (last-resort)"; }

}  // namespace

std::vector<SidecarLine> batch_lines_of(const std::vector<RawBatchRow>& rows, std::int64_t started_at_ms,
                                        std::int64_t now_ms) {
  live_transcription::TranscriptHistory guard;
  std::vector<SidecarLine> lines;
  lines.reserve(rows.size());
  for (const auto& row : rows) {
    std::string text = cleaned_row_text(row.transcription);
    if (text.empty() || !guard.remember_unless_repeat(text)) continue;
    lines.push_back(SidecarLine{row.id, std::move(text), row_offset_ms(row.timestamp, started_at_ms, now_ms)});
  }
  return lines;
}

core::Task<DrainedLines> stop_and_drain_for_session(host::AppHandle app, BatchTimings timings) {
  auto manager = existing_audio_manager();
  if (!manager) {
    trace_out("[Screenpipe] stop_and_drain_for_session: no AUDIO_MANAGER, returning 0 lines");
    co_return DrainedLines{};
  }
  settings::CloudSttMode mode;
  {
    std::lock_guard lock(manager->mutex);
    mode = manager->state.cloud_stt_mode;
  }
  trace_out(fmt::format("[Screenpipe] stop_and_drain_for_session: mode={}", mode_name(mode)));
  co_await stop_polling_only();
  std::vector<SidecarLine> finals;
  std::vector<SidecarLine> partials;
  std::int64_t started_at_ms = 0;
  {
    std::lock_guard lock(manager->mutex);
    finals = std::exchange(manager->state.realtime_lines, {});
    for (auto& [key, line] : manager->state.latest_partials) partials.push_back(std::move(line));
    manager->state.latest_partials.clear();
    started_at_ms = manager->state.started_at_ms;
  }
  const std::int64_t duration = std::max<std::int64_t>(0, wall_clock_ms() - started_at_ms);
  const bool fast_empty = finals.empty() && partials.empty() && duration <= kFastEmptyLongest.count();
  trace_out(fmt::format("[Screenpipe] stop_and_drain_for_session: realtime buffer has {} lines, {} partial(s)", finals.size(),
                        partials.size()));
  if (fast_empty) {
    trace_out(fmt::format(
        "[Screenpipe] stop_and_drain_for_session: fast-empty hint enabled (duration={}ms <= {}ms, no realtime/partial)",
        duration, kFastEmptyLongest.count()));
  }
  const bool from_finals = !finals.empty();
  DrainedLines fallback{from_finals ? std::move(finals) : std::move(partials),
                        from_finals ? DrainedSource::Realtime : DrainedSource::Partial};
  if (mode == settings::CloudSttMode::Realtime) {
    co_await stop_screenpipe_sidecar();
    trace_out(fmt::format("[Screenpipe] stop_and_drain_for_session: {}-only mode, returning {} {} lines", mode_name(mode),
                          fallback.lines.size(), fallback_label(from_finals)));
    co_return fallback;
  }

  co_await request_audio_stop();
  trace_out("[Screenpipe] stop_and_drain_for_session: draining batch (sidecar still running)...");
  const DrainTimings& timing = fast_empty ? timings.fast_drain : timings.drain;
  bool marked = false;
  bool polled = false;
  {
    std::lock_guard lock(manager->mutex);
    marked = manager->state.watermarks.has_value();
    polled = !manager->state.batch_rows.empty();
  }
  trace_out(fmt::format(
      "[BatchPoller] Drain started (watermarks={}, poll_loop_segments={}, timeout {}s, grace {}s, poll {}ms, fast_empty_hint={})",
      marked ? "Some" : "None", polled ? "yes" : "none", whole_seconds(timing.timeout), whole_seconds(timing.grace),
      timing.interval.count(), fast_empty));
  std::vector<SidecarLine> batch;
  if (!marked) {
    trace_out("[BatchPoller] Drain: no watermarks → returning 0 batch lines (batch path unavailable)");
  } else {
    co_await drain_rows(*manager, timing, started_at_ms);
    std::vector<RawBatchRow> rows;
    std::string session_id;
    bool streamed_live = false;
    {
      std::lock_guard lock(manager->mutex);
      AudioManager& s = manager->state;
      rows = std::exchange(s.batch_rows, {});
      session_id = s.session_id;
      started_at_ms = s.started_at_ms;
      streamed_live = std::exchange(s.batch_streamed_live, false);
      s.watermarks.reset();
    }
    batch = batch_lines_of(rows, started_at_ms, wall_clock_ms());
    trace_out(fmt::format("[BatchPoller] Drain finished: {} raw segments → {} non-empty lines", rows.size(), batch.size()));
    if (!rows.empty() && streamed_live) {
      trace_out(fmt::format("[BatchPoller] Skipping combined batch UI emit ({} segments already streamed live)", rows.size()));
    } else if (!rows.empty()) {
      emit_batch_result(app, batch, rows.size(), session_id, started_at_ms);
    }
  }
  if (!batch.empty()) {
    trace_out(fmt::format("[Screenpipe] stop_and_drain_for_session: using {} batch lines as primary transcript", batch.size()));
    co_await stop_screenpipe_sidecar();
    co_return DrainedLines{std::move(batch), DrainedSource::Batch};
  }
  trace_out(fmt::format("[Screenpipe] stop_and_drain_for_session: 0 batch lines → using {} {} lines (fallback for session/Opencode)",
                        fallback.lines.size(), fallback_label(from_finals)));
  co_await stop_screenpipe_sidecar();
  co_return fallback;
}

}  // namespace quorvil::recorder_sidecar
