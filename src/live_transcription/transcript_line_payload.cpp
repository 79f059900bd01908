/*
 * Turns live speech into its two outward forms: the JSON payload of the line event, and the final
 * line record built from an update. Emitting builds the JSON once and gives the same value to the
 * shell and to the observer; delivering wraps emitting and turns a failure into a log entry. The
 * replacement test works on two such payloads and accepts malformed ones by answering false.
 */
#include "live_transcription/transcript_line_payload.h"

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "host/check_seam.h"
#include "live_transcription/speech_segments.h"

namespace quorvil::live_transcription {

core::Json timed_word_to_json(const TimedWord& word) {
  core::Json out = core::Json::object();
  out["text"] = word.text;
  out["startMs"] = word.start_ms;
  out["endMs"] = word.end_ms;
  if (word.audio_frames) out["audioFrames"] = storage::audio_frame_range_to_json(*word.audio_frames);
  return out;
}

core::Json transcript_line_payload_to_json(const TranscriptLinePayload& p) {
  core::Json out = core::Json::object();
  // Optional values and an empty word list are left out of the object, not written as null or an
  // empty array.
  if (p.source_capture_run_id) out["sourceCaptureRunId"] = *p.source_capture_run_id;
  if (p.source_audio_frames) out["sourceAudioFrames"] = storage::audio_frame_range_to_json(*p.source_audio_frames);
  out["sessionId"] = p.session_id;
  out["seq"] = p.seq;
  out["text"] = p.text;
  out["isFinal"] = p.is_final;
  out["ts"] = p.ts;
  if (!p.speech_words.empty()) {
    core::Json words = core::Json::array();
    for (const auto& word : p.speech_words) words.push_back(timed_word_to_json(word));
    out["speechWords"] = std::move(words);
  }
  return out;
}

bool transcript_line_replaces(const core::Json& before, const core::Json& next) {
  auto line = [](const core::Json& payload) {
    // The contains checks come first because indexing a const object with a missing key is
    // undefined in this JSON library.
    return payload.is_object() && payload.contains("seq") && payload["seq"].is_number() && payload.contains("text") &&
           payload["text"].is_string();
  };
  // The shape test must run before value(), which throws on anything but an object. Two payloads
  // that both lack a sessionId compare as equal.
  if (!line(before) || !line(next) || before.value("sessionId", core::Json()) != next.value("sessionId", core::Json()))
    return false;
  return before["seq"] == next["seq"] || before.value("isFinal", core::Json()) != core::Json(true);
}

core::Status emit_transcript_line(const host::AppHandle& app, const TranscriptLinePayload& payload) {
  // Without a shell the call fails before the JSON is built, and the observer sees nothing.
  if (!app.shell) return core::fail("no shell to emit to");
  const auto json = transcript_line_payload_to_json(payload);
  auto emitted = app.shell->emit_all(kTranscriptLineEvent, json);
  // Each line sent may be watched, whether or not the front end took it.
  host::check_seam().observe_live_line(json);
  return emitted;
}

void deliver_transcript_line(const host::AppHandle& app, const TranscriptLinePayload& payload) {
  if (auto status = emit_transcript_line(app, payload); !status)
    core::log::warn("live_transcript", "live transcript delivery failed; captured speech retained",
                    {{"error", status.error().message}});
}

storage::TranscriptLine build_live_transcript_line(const capture::CaptureIdentity& identity, std::uint64_t seq,
                                                    std::uint64_t ts, const LiveTranscriptUpdate& update) {
  storage::TranscriptLine line;
  // Prefixed with the session id, not the capture run id that transcript_id uses: session "m1" and
  // seq 7 give "m1:7".
  line.id = identity.session_id + ":" + std::to_string(seq);
  line.timestamp = ts;
  line.source_audio_frames = words_frame_range(update.words);
  // The end time is the last word's, filled in only when the words yield a frame range; otherwise
  // the field keeps its default.
  if (line.source_audio_frames) line.end_timestamp = update.words.back().end_ms;
  line.text = update.text;
  line.is_final = true;
  line.source_capture_run_id = identity.capture_run_id;
  return line;
}

}  // namespace quorvil::live_transcription
