/*
 * Turns each live transcript update into up to three results: a line sent to the app, a kept final
 * line, and speech events for the screen-context session. The coroutine at the end waits for its
 * gate, passes updates one by one to the consumer, and calls finish() once the queue closes. A
 * capture context, or its absence, selects one of two paths with separate pending state. Both
 * number utterances with m_seq: partials and their final share one number, which moves on only
 * after a final, so every id or payload must be built before that step.
 */
#include "live_transcription/live_transcript_consumer.h"

#include <chrono>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/code_points.h"
#include "core/ids.h"
#include "core/text.h"
#include "diagnostics/console_trace.h"
#include "host/check_seam.h"
#include "live_transcription/speech_segments.h"
#include "live_transcription/transcript_text.h"

namespace quorvil::live_transcription {
namespace {

// Counted in UTF-16 units, so a character outside the basic plane weighs two. A text of exactly
// 200000 units still passes, and only the path with a capture context applies the limit.
constexpr std::size_t kUtf16TextLimit = 200000;
constexpr std::size_t kDiagnosticsTextCharacters = 2000;

// A final update with words may be watched, as the speech parts of its capture run.
void let_final_speech_be_watched(const capture::CaptureIdentity& identity, std::uint64_t seq,
                                 const LiveTranscriptUpdate& update) {
  // Same builder and same seq as screen_speech uses for a run with a context, so both work from
  // matching segments.
  const auto segments = build_speech_segments(identity, seq, update);
  std::vector<host::SpeechPartView> parts;
  parts.reserve(segments.size());
  for (const auto& segment : segments) parts.push_back({segment.id, segment.text, segment.end_ms});
  host::check_seam().observe_final_speech(identity.session_id, identity.capture_run_id, parts);
}

bool blank(std::string_view text) { return core::trim_unicode_whitespace(core::utf8_to_code_points(text)).empty(); }

// Only the text is shortened; update.words keeps every word with its timing, so the two may differ
// in length afterwards.
void collapse_stutter(LiveTranscriptUpdate& update) {
  if (auto unit = repeated_unit(update.text); unit && is_substantial_text(*unit)) update.text = *unit;
}

// Cuts by code points rather than bytes, so a multi-byte character is never split and the JSON
// dump gets valid UTF-8.
std::string first_characters(std::string_view text, std::size_t count) {
  const std::u32string points = core::utf8_to_code_points(text);
  return core::code_points_to_utf8(std::u32string_view(points).substr(0, count));
}

// Keys in byte order, as the diagnostics file wants them.
nlohmann::json sorted(core::Json value) { return nlohmann::json::parse(value.dump()); }

}  // namespace

LiveTranscriptConsumer::LiveTranscriptConsumer(ConsumerServices services, std::shared_ptr<LiveTranscriptLines> lines,
                                               std::optional<CaptureRunContext> context, std::string meeting_id)
    : m_services(std::move(services)), m_lines(std::move(lines)), m_context(std::move(context)),
      m_meeting_id(std::move(meeting_id)) {}

std::uint64_t LiveTranscriptConsumer::now_ms() const {
  if (m_services.wall_clock_ms) return m_services.wall_clock_ms();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Needs m_context to be set. A null registry counts as not current, so a consumer with a context
// but no registry drops every update.
bool LiveTranscriptConsumer::is_current() const {
  if (m_context->retired->load()) return false;
  return m_services.registry && capture_is_current(*m_services.registry, m_context->identity);
}

bool LiveTranscriptConsumer::guard(const std::string& session_id, const LiveTranscriptUpdate& update) {
  if (!m_services.guard) return true;
  return guard_transcript_line(*m_services.guard, session_id, m_seq, update.text, update.is_final);
}

void LiveTranscriptConsumer::handle(LiveTranscriptUpdate update) {
  if (m_context)
    handle_with_context(std::move(update));
  else
    handle_without_context(std::move(update));
}

void LiveTranscriptConsumer::handle_with_context(LiveTranscriptUpdate update) {
  const auto& identity = m_context->identity;
  if (!is_current()) {
    m_pending_partial.reset();
    return;
  }
  // This return and the two below leave the utterance untouched: a blank final after the partial
  // "hello" keeps "hello" pending under the same seq.
  if (core::utf16_length(update.text) > kUtf16TextLimit) return;
  collapse_stutter(update);
  if (blank(update.text)) return;
  // A partial of one code point is dropped, even if it takes several bytes, while a one-character
  // final such as "I" goes through.
  if (!update.is_final && core::utf8_to_code_points(update.text).size() < 2) return;
  // The first accepted update fixes the start for the whole utterance. If its first word starts at
  // 1200 ms and a later partial says 1150, the line stays at 1200.
  if (!m_utterance_ts)
    m_utterance_ts = update.words.empty() ? m_context->capture_clock_ms->load() : update.words.front().start_ms;

  // A refused update blanks its line by sending empty final text under the same seq. Forgetting
  // the last partial text lets the same words be sent again if a later update passes. A refused
  // partial keeps seq and start time for the next update; a refused final closes the utterance.
  if (!guard(identity.session_id, update)) {
    m_pending_partial.reset();
    m_last_partial_text.reset();
    TranscriptLinePayload withdrawal{identity.session_id, m_seq, "", true, *m_utterance_ts, {}, std::nullopt,
                                     identity.capture_run_id};
    deliver_transcript_line(m_services.app, withdrawal);
    if (update.is_final) {
      ++m_seq;
      m_utterance_ts.reset();
    }
    return;
  }

  screen_speech(update, transcript_id(identity, m_seq));
  if (update.is_final && !update.words.empty()) let_final_speech_be_watched(identity, m_seq, update);

  // A final line is kept (and journaled) before it is shown.
  if (update.is_final && m_lines) m_lines->append(build_live_transcript_line(identity, m_seq, *m_utterance_ts, update));
  // Finals always go out, repeated partials do not: partials "we go", "we go" and then the final
  // "we go" send two payloads.
  if (update.is_final || !m_last_partial_text || update.text != *m_last_partial_text) {
    TranscriptLinePayload payload{identity.session_id, m_seq, update.text, update.is_final, *m_utterance_ts,
                                  update.words, words_frame_range(update.words), identity.capture_run_id};
    deliver_transcript_line(m_services.app, payload);
    m_last_partial_text = update.text;
  }
  if (update.is_final) {
    ++m_seq;
    m_utterance_ts.reset();
    m_last_partial_text.reset();
    m_pending_partial.reset();
  } else {
    // Stored even when the text was a repeat and nothing was sent, so finish() recovers the newest
    // words and timings.
    m_pending_partial = std::move(update);
  }
}

void LiveTranscriptConsumer::screen_speech(const LiveTranscriptUpdate& update, const std::string& id) {
  if (!m_services.screen) return;
  const std::string& session_id = m_context ? m_context->identity.session_id : m_meeting_id;
  auto session = m_services.screen->open_for(session_id);
  if (!session) return;
  // Read once, so both events for this update carry the same receive time.
  const std::uint64_t received_at = now_ms();
  core::Json received = core::Json::object();
  received["transcriptId"] = id;
  received["receivedAtMs"] = received_at;
  received["payloadTimestampMs"] = m_utterance_ts.value_or(0);
  received["isFinal"] = update.is_final;
  received["text"] = first_characters(update.text, kDiagnosticsTextCharacters);
  session->record_gated("transcript_received", sorted(received));
  // Only finals with word timings become speech, because the start, end and segments come from the
  // words. All chunks are pushed before the single dispatch. Anything else records a gate event
  // with the reason.
  if (update.is_final && !update.words.empty()) {
    const auto segments =
        m_context ? build_speech_segments(m_context->identity, m_seq, update) : split_final_words(id, update.words);
    core::Json timing = core::Json::object();
    timing["transcriptId"] = id;
    timing["receivedAtMs"] = received_at;
    timing["speechStartMs"] = update.words.front().start_ms;
    timing["speechEndMs"] = update.words.back().end_ms;
    timing["wordCount"] = update.words.size();
    timing["parts"] = speech_parts_json(segments);
    session->append_event("finalized_speech_timing", sorted(timing));
    for (const auto& segment : segments)
      for (const auto& chunk : speech_window_chunks(segment)) session->push_speech(chunk);
    session->dispatch_speech();
  } else {
    core::Json gate = core::Json::object();
    gate["transcriptId"] = id;
    gate["emitted"] = false;
    gate["reason"] = update.is_final ? "final_missing_audio_timestamps" : "partial_waiting_for_final";
    session->append_event("speech_gate", sorted(gate));
  }
}

void LiveTranscriptConsumer::handle_without_context(LiveTranscriptUpdate update) {
  ++m_received;
  collapse_stutter(update);
  if (!update.is_final && core::utf8_to_code_points(update.text).size() < 2) {
    ++m_skipped;
    return;
  }
  // Counted before the guard runs, so refused updates are included and received equals skipped
  // plus emitted.
  ++m_emitted;
  // Zero also means "not started" here, since a final resets the value to 0. The time is
  // wall-clock, not the capture clock.
  if (!m_utterance_ts || *m_utterance_ts == 0) m_utterance_ts = now_ms();
  const std::uint64_t ts = *m_utterance_ts;
  auto append_uuid_line = [&](const std::string& text) {
    storage::TranscriptLine line;
    line.id = core::new_uuid();
    line.timestamp = ts;
    line.text = text;
    line.is_final = true;
    if (m_lines) m_lines->append(line);
  };
  bool keep = true;
  bool kept_before_shown = false;
  if (!guard(m_meeting_id, update)) {
    TranscriptLinePayload withdrawal{m_meeting_id, m_seq, "", true, ts, {}, std::nullopt, std::nullopt};
    // Only a withdrawal that was sent ends the handling here. Otherwise the update goes on to the
    // shared tail below, where a final is still kept.
    if (emit_transcript_line(m_services.app, withdrawal)) {
      m_pending_text.reset();
      if (update.is_final) {
        ++m_seq;
        m_utterance_ts = 0;
      }
      return;
    }
    keep = true;  // a withdrawal that could not be sent keeps the line
  } else {
    screen_speech(update, m_meeting_id + ":" + std::to_string(m_seq));
    // A final line is kept (and journaled) before it is shown.
    if (update.is_final) {
      append_uuid_line(update.text);
      kept_before_shown = true;
    }
    TranscriptLinePayload payload{m_meeting_id, m_seq, update.text, update.is_final, ts, update.words, std::nullopt,
                                  std::nullopt};
    (void)emit_transcript_line(m_services.app, payload);
  }
  if (!keep) return;
  if (update.is_final) {
    // Reached for a final whose withdrawal failed; the flag prevents a second copy of a line
    // already appended above.
    if (!kept_before_shown) append_uuid_line(update.text);
    ++m_seq;
    m_utterance_ts = 0;
    m_pending_text.reset();
  } else {
    m_pending_text = update.text;
  }
}

void LiveTranscriptConsumer::finish() {
  if (m_context) {
    // The run may have been retired or replaced since the partial arrived, so this is checked
    // again. The guard is not asked again: a partial becomes pending only after passing it.
    if (!m_pending_partial || m_context->retired->load() || !is_current()) return;
    LiveTranscriptUpdate recovered = std::move(*m_pending_partial);
    m_pending_partial.reset();
    recovered.is_final = true;
    const std::uint64_t ts = m_utterance_ts.value_or(m_context->capture_clock_ms->load());
    const auto& identity = m_context->identity;
    if (m_lines) m_lines->append(build_live_transcript_line(identity, m_seq, ts, recovered));
    // Reuses the seq of the partial, so the recovered text arrives as the final of that same line.
    TranscriptLinePayload payload{identity.session_id, m_seq, recovered.text, true, ts,
                                  recovered.words, words_frame_range(recovered.words), identity.capture_run_id};
    deliver_transcript_line(m_services.app, payload);
    return;
  }
  // The blank check is needed because this path lets blank text through: a partial of two spaces
  // passes the length test and becomes pending.
  const bool recovered = m_pending_text && !blank(*m_pending_text);
  if (recovered) {
    storage::TranscriptLine line;
    line.id = core::new_uuid();
    line.timestamp = m_utterance_ts.value_or(0);
    line.text = *m_pending_text;
    line.is_final = true;
    if (m_lines) m_lines->append(line);
  }
  diagnostics::trace_line(fmt::format(
      "[live_asr:consumer] channel closed: received={}, emitted={}, skipped={}, final_seq={}, recovered_partial={}",
      m_received, m_emitted, m_skipped, m_seq, recovered));
}

// The consumer is taken by value and the receiver by shared pointer, so both live in the coroutine
// across its suspensions. A gate that yields false returns without finish(), leaving nothing
// recovered or logged.
core::Task<void> run_live_transcript_consumer(core::Task<bool> start_gate, LiveTranscriptConsumer consumer,
                                              std::shared_ptr<LiveTranscriptReceiver> updates) {
  const bool fired = co_await std::move(start_gate);
  if (!fired) co_return;
  for (;;) {
    auto update = co_await updates->queue().receive();
    if (!update) break;
    consumer.handle(std::move(*update));
  }
  consumer.finish();
}

std::vector<storage::TranscriptLine> snapshot_live_transcript_lines(const LiveTranscriptLines& lines) {
  return lines.snapshot();
}

}  // namespace quorvil::live_transcription
