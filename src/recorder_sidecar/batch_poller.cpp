/*
 * Records how far the recorder's tables reach at the start, then turns the rows added after that
 * into live transcript lines. capture_initial_watermarks stores the starting ids in the shared
 * record, and run_batch_poller then repeats one cycle: wait, copy the cursor, query, take the
 * rows, show them. The record's mutex is held only to store the watermarks, copy the cursor and
 * take rows, not during a request or while lines are shown. A failed query leaves the cursor where
 * it was, so the next cycle asks for the same rows again.
 */
#include "recorder_sidecar/batch_poller.h"

#include <fmt/format.h>

#include <algorithm>

#include "live_transcription/transcript_guard.h"
#include "recorder_sidecar/meeting_lines.h"
#include "recorder_sidecar/recorder_process.h"
#include "recorder_sidecar/recorder_trace.h"
#include "sessions/session_manager.h"

namespace quorvil::recorder_sidecar {
namespace {

// Diagnostic only: the outcome goes to the trace and nothing is returned, so
// capture_initial_watermarks goes on to its attempts whatever the endpoint answers.
core::Task<void> probe_raw_sql(core::net::HttpClient& client) {
  const std::string url = recorder_url("/raw_sql");
  trace_out(fmt::format("[BatchPoller] DEBUG probe POST {} (check if sidecar exposes /raw_sql)", url));
  auto answer = co_await post_raw_sql(client, kProbeSql, kWatermarkQueryLimit);
  if (!answer) {
    trace_err(fmt::format(
        "[BatchPoller] DEBUG probe → request failed: {} (hint: sidecar may not be listening on port {} yet, or /raw_sql "
        "not available)",
        answer.error().message, kRecorderPort));
    co_return;
  }
  const std::string body = probe_preview(answer->body);
  if (answer->success()) {
    trace_out(fmt::format("[BatchPoller] DEBUG probe → {} body={}", answer->status, body));
  } else {
    trace_err(fmt::format("[BatchPoller] DEBUG probe → {} {} body_preview={}", answer->status,
                          reason_phrase_or_nothing(answer->status), body));
  }
}

// Both watermarks, the chunks' first; the first failure is the attempt's.
core::Task<core::Result<Watermarks>> query_watermarks(core::net::HttpClient& client) {
  auto chunks = co_await query_watermark(client, "audio_chunks", kAudioChunksWatermarkSql);
  if (!chunks) co_return std::unexpected(chunks.error());
  auto transcriptions = co_await query_watermark(client, "audio_transcriptions", kTranscriptionsWatermarkSql);
  if (!transcriptions) co_return std::unexpected(transcriptions.error());
  trace_out(fmt::format("[BatchPoller] Watermarks captured: audio_chunk_id={}, transcription_id={}", *chunks, *transcriptions));
  // The transcriptions id goes in twice: as the fixed starting mark and as the cursor, which
  // take_polled_rows later moves on.
  co_return Watermarks{*chunks, *transcriptions, *transcriptions};
}

// An empty answer has two meanings, told apart by `ended`: true when the recording is over, false
// when no watermarks are set. The value is a copy, so the lock is released before the caller
// starts a request that may last 10 seconds.
std::optional<std::int64_t> copy_cursor(SharedAudioManager& manager, bool& ended) {
  std::lock_guard lock(manager.mutex);
  const AudioManager& s = manager.state;
  ended = !s.recording;
  if (ended || !s.watermarks) return std::nullopt;
  return s.watermarks->cursor;
}

// None means the round failed, an empty list that nothing is new. The caller leaves the cursor
// alone in both cases.
core::Task<std::optional<std::vector<RawBatchRow>>> poll_rows(core::net::HttpClient& client, std::int64_t cursor) {
  // The temporary SQL string lives until the whole co_await expression ends, which keeps the
  // string_view parameter of post_raw_sql valid while the request runs.
  auto answer = co_await post_raw_sql(client, rows_sql(cursor), kRowsQueryLimit);
  if (!answer) {
    trace_err("[BatchPoller] Poll request failed: " + answer.error().message);
    co_return std::nullopt;
  }
  if (!answer->success()) {
    trace_err(fmt::format("[BatchPoller] Poll /raw_sql returned {} {} (batch segment fetch failed this round)", answer->status,
                          reason_phrase_or_nothing(answer->status)));
    co_return std::nullopt;
  }
  auto rows = read_raw_sql_rows(answer->body);
  if (!rows) {
    trace_err("[BatchPoller] Failed to parse poll response as JSON: " + rows.error().message);
    co_return std::nullopt;
  }
  co_return std::move(*rows);
}

void show_polled_line(const BatchPoller& poller, const std::optional<std::string>& meeting_id, const PolledLine& line) {
  const auto& payload = line.payload;
  auto guard = poller.app.states ? poller.app.states->try_state<live_transcription::TranscriptGuardState>() : nullptr;
  const std::string watched = meeting_id.value_or(payload.session_id);
  // A refused line is neither journaled nor emitted, though take_polled_rows has already kept its
  // row for the drain.
  if (guard && !live_transcription::guard_transcript_line(*guard, watched, static_cast<std::uint64_t>(payload.seq),
                                                          payload.text, payload.is_final)) {
    return;
  }
  trace_out(fmt::format("[BatchPoller] Live UI emit seq={} is_final={} chars={}", payload.seq, payload.is_final,
                        payload.text.size()));
  if (poller.lines) poller.lines->append(recorder_batch_line(line.started_at_ms, line.row_id, payload.ts, payload.text));
  // A failed emit is traced and not retried; the journal entry above stays.
  if (auto sent = emit_recorder_transcript_line(poller.app, payload); !sent) {
    trace_err("[BatchPoller] Failed to emit live batch line: " + sent.error().message);
  }
}

}  // namespace

core::Task<void> capture_initial_watermarks(SharedAudioManager& manager, const BatchTimings& timings) {
  const std::string url = recorder_url("/raw_sql");
  trace_out(fmt::format("[BatchPoller] Batch mode: watermark URL={}, waiting {}ms then up to {} attempts every {}ms", url,
                        timings.watermark_pause.count(), timings.watermark_attempts, timings.watermark_pause.count()));
  co_await core::sleep_for(timings.watermark_pause);
  auto client = local_http_client();
  co_await probe_raw_sql(*client);
  std::string last_error;
  bool set = false;
  // The first try follows the probe directly and each later one waits first. With the default
  // timings the pauses add up to 2.5 s + 5 × 2.5 s = 15 s, request time not counted.
  for (int attempt = 1; attempt <= timings.watermark_attempts; ++attempt) {
    if (attempt > 1) co_await core::sleep_for(timings.watermark_pause);
    auto marks = co_await query_watermarks(*client);
    if (marks) {
      {
        std::lock_guard lock(manager.mutex);
        manager.state.watermarks = *marks;
      }
      trace_out(fmt::format("[BatchPoller] Initial watermarks obtained on attempt {}: audio_chunk_id={}, transcription_id={}",
                            attempt, marks->audio_chunk_id, marks->transcription_id));
      set = true;
      break;
    }
    last_error = marks.error().message;
    trace_err(fmt::format("[BatchPoller] Failed to query initial watermarks (attempt {}/{}): {}", attempt,
                          timings.watermark_attempts, last_error));
    if (attempt == 1) {
      trace_out(
          "[BatchPoller] DEBUG: manual test from terminal: curl -X POST -H \"Content-Type: application/json\" -d "
          "\"{\\\"query\\\":\\\"SELECT 1\\\"}\" " +
          url);
    }
  }
  // Failure is not returned to the caller; it shows only in the trace and in the watermarks this
  // call did not set.
  if (set) {
    trace_out("[BatchPoller] Watermarks set; batch poll loop will run.");
  } else {
    trace_err(fmt::format(
        "[BatchPoller] No watermarks after {} attempts; batch poll will skip. Realtime fallback will be used on Finish. Last "
        "error: {}",
        timings.watermark_attempts, last_error));
  }
}

std::vector<PolledLine> take_polled_rows(AudioManager& s, live_transcription::TranscriptHistory& guard,
                                         const std::vector<RawBatchRow>& rows, std::int64_t now_ms) {
  std::vector<PolledLine> out;
  if (s.watermarks && !rows.empty()) {
    // The maximum of an empty range is undefined, hence the check above. With the cursor at 40 and
    // rows 41 (blank) and 42, it becomes 42, so the blank row is not fetched again.
    s.watermarks->cursor = std::ranges::max(rows, {}, &RawBatchRow::id).id;
  }
  for (const auto& row : rows) {
    std::string text = cleaned_row_text(row.transcription);
    if (text.empty()) continue;
    // The key is built from the row id, not the text, so two rows with equal words both pass here;
    // only the history check below compares texts.
    if (!s.add_recent_key(fmt::format("batch:{}", row.id))) continue;
    // The number is taken before the repeat check, so a dropped repeat leaves a gap: if 7 is a
    // repeat, the lines shown are 6 and 8.
    const std::int64_t seq = s.next_seq++;
    if (!guard.remember_unless_repeat(text)) continue;
    const std::int64_t ts = row_offset_ms(row.timestamp, s.started_at_ms, now_ms);
    // This copy of the text has to come before the next statement, which moves `text` away.
    s.batch_rows.push_back(RawBatchRow{row.id, row.audio_chunk_id, text, row.timestamp});
    out.push_back(PolledLine{{s.session_id, seq, ts, std::move(text), true}, row.id, s.started_at_ms});
  }
  if (!out.empty()) s.batch_streamed_live = true;
  return out;
}

// `poller` is taken by value, so the coroutine's frame shares ownership of the record and the
// journal for as long as the loop runs.
core::Task<void> run_batch_poller(BatchPoller poller, core::OneShotReceiver cancel) {
  std::optional<std::string> meeting_id;
  if (poller.app.states) {
    if (auto sessions = poller.app.states->try_state<sessions::SessionManagerState>()) {
      // Read once, before the loop: every line of this run is guarded under the same meeting id.
      meeting_id = co_await sessions->manager->current_session_id();
    }
  }
  auto client = local_http_client();
  // Lives across cycles, so a text can be recognised as a repeat of one from an earlier page.
  live_transcription::TranscriptHistory guard;
  trace_out(fmt::format("[BatchPoller] Batch poll loop started (interval {}ms)", poller.interval.count()));
  while (true) {
    // This wait is both the pause between polls and the place where cancellation is noticed. The
    // first poll therefore comes one interval after the start, and a cycle under way finishes
    // before the loop ends.
    if (co_await cancel.wait_for(poller.interval)) {
      trace_out("[BatchPoller] Cancellation requested");
      break;
    }
    bool ended = false;
    auto cursor = copy_cursor(*poller.manager, ended);
    if (ended) break;
    if (!cursor) {
      trace_out("[BatchPoller] No watermarks available, skipping poll (batch will stay empty)");
      // The loop stays alive, so watermarks set later are picked up at the next cycle.
      continue;
    }
    auto rows = co_await poll_rows(*client, *cursor);
    if (!rows || rows->empty()) continue;
    const std::int64_t highest = std::ranges::max(*rows, {}, &RawBatchRow::id).id;
    trace_out(fmt::format("[BatchPoller] Polled {} new rows, advancing cursor {} -> {}", rows->size(), *cursor, highest));
    std::vector<PolledLine> shown;
    {
      std::lock_guard lock(poller.manager->mutex);
      shown = take_polled_rows(poller.manager->state, guard, *rows, wall_clock_ms());
    }
    // Runs after the lock is released, so journaling and emitting do not hold up other users of
    // the record.
    for (const auto& line : shown) show_polled_line(poller, meeting_id, line);
  }
  trace_out("[BatchPoller] Batch poll loop ended");
}

}  // namespace quorvil::recorder_sidecar
