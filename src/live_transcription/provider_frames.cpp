/*
 * Reads the realtime service's JSON text frames in two independent passes, each of which parses
 * the frame for itself and sorts it by its message_type. account_provider_frame fills the frame
 * counters, raw text statistics, session configuration and language counts; process_provider_frame
 * fills the accepted statistics and returns a live update for partial and timed final transcripts.
 * Both write into the caller's ProviderFrameDiagnostics and take no lock here. The emitted
 * statistics are only read here, when the whole set is turned into one JSON string for the log.
 */
#include "live_transcription/provider_frames.h"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/code_points.h"
#include "core/json_depth.h"
#include "core/log.h"
#include "core/text.h"
#include "summary/languages.h"

namespace quorvil::live_transcription {
namespace {

using json = nlohmann::ordered_json;
constexpr std::string_view kProviderFramesLog = "live_asr";

enum class FrameClass { SessionStarted, Partial, Committed, TimedFinal, Error, Other };

// The match is exact and case-sensitive. A type that is on neither list becomes Other, which is
// counted but yields no update, so an unknown message type does not pass for an error.
FrameClass classify(std::string_view type) {
  static constexpr std::array<std::string_view, 13> kErrors = {
      "error",          "auth_error",          "input_error",       "rate_limited",
      "quota_exceeded", "queue_overflow",      "commit_throttled",  "unaccepted_terms",
      "transcriber_error", "resource_exhausted", "chunk_size_exceeded", "session_time_limit_exceeded",
      "insufficient_audio_activity"};
  if (type == "session_started") return FrameClass::SessionStarted;
  if (type == "partial_transcript") return FrameClass::Partial;
  if (type == "committed_transcript") return FrameClass::Committed;
  if (type == "committed_transcript_with_timestamps") return FrameClass::TimedFinal;
  for (auto e : kErrors)
    if (type == e) return FrameClass::Error;
  return FrameClass::Other;
}

void bump(std::uint64_t& counter) { counter = saturating_add(counter, 1); }

// Both passes rely on what is checked here: a returned value is an object whose message_type
// exists and is a string. They then read that member through a const reference without a test,
// where a missing key would be undefined behaviour.
std::optional<json> parse_object_frame(std::string_view frame) {
  json value = core::parse_json_bounded_or_discarded<json>(frame);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto type = value.find("message_type");
  if (type == value.end() || !type->is_string()) return std::nullopt;
  return value;
}

// JSON null counts as "auto", the same label as an empty code, while a number or an object counts
// as "other".
std::string language_label(const json& value) {
  if (value.is_null()) return "auto";
  if (!value.is_string()) return "other";
  return language_label_of_string(value.get_ref<const std::string&>());
}

// Never returns an empty optional: a value outside the list, or one that is not a string, becomes
// "other". An empty field in the configuration therefore means that the key was absent, and
// unexpected provider text is not copied.
std::optional<std::string> enum_or_other(const json& value, std::initializer_list<std::string_view> allowed) {
  if (!value.is_string()) return std::string("other");
  const auto& text = value.get_ref<const std::string&>();
  for (auto a : allowed)
    if (text == a) return text;
  return std::string("other");
}

std::optional<double> bounded_number(const json& value, double max) {
  if (!value.is_number()) return std::nullopt;
  const double v = value.get<double>();
  if (!std::isfinite(v) || v < 0.0 || v > max) return std::nullopt;
  return v;
}

// The library keeps signed and unsigned integers as separate kinds, so a non-negative signed value
// needs its own branch. A floating-point number is refused even when it is whole: 16000 passes,
// 16000.0 does not.
std::optional<std::uint64_t> unsigned_value(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

LiveAsrSessionConfig whitelist_config(const json& config) {
  LiveAsrSessionConfig out;
  // Points into config and is null only when the key is absent. A key holding JSON null still
  // gives a pointer, so each field below decides for itself what null means.
  auto get = [&](const char* key) -> const json* {
    auto it = config.find(key);
    return it == config.end() ? nullptr : &*it;
  };
  if (auto* v = get("model_id"))
    out.model_id = (v->is_string() && v->get_ref<const std::string&>() == "scribe_v2_realtime") ? "scribe_v2_realtime" : "other";
  if (auto* v = get("language_code")) out.language_code = language_label(*v);
  if (auto* v = get("audio_format"))
    out.audio_format = enum_or_other(*v, {"pcm_8000", "pcm_16000", "pcm_22050", "pcm_24000", "pcm_44100", "pcm_48000", "ulaw_8000"});
  if (auto* v = get("sample_rate")) {
    auto rate = unsigned_value(*v);
    // Unlike the text fields, which fall back to "other", a numeric value outside its list or
    // range leaves the field empty and is logged as null, just like an absent key.
    if (rate && (*rate == 8000 || *rate == 16000 || *rate == 22050 || *rate == 24000 || *rate == 44100 || *rate == 48000))
      out.sample_rate = rate;
  }
  if (auto* v = get("commit_strategy")) out.commit_strategy = enum_or_other(*v, {"vad", "manual", "turn_prediction"});
  if (auto* v = get("vad_threshold")) out.vad_threshold = bounded_number(*v, 1.0);
  if (auto* v = get("vad_silence_threshold_secs")) out.vad_silence_threshold_secs = bounded_number(*v, 10.0);
  if (auto* v = get("min_speech_duration_ms")) {
    auto ms = unsigned_value(*v);
    if (ms && *ms <= 2000) out.min_speech_duration_ms = ms;
  }
  if (auto* v = get("min_silence_duration_ms")) {
    auto ms = unsigned_value(*v);
    if (ms && *ms <= 2000) out.min_silence_duration_ms = ms;
  }
  auto flag = [&](const char* key, std::optional<bool>& field) {
    // A value that is not a boolean leaves the field empty; the strings "true" and "false" are not
    // converted.
    if (auto* v = get(key); v && v->is_boolean()) field = v->get<bool>();
  };
  flag("include_timestamps", out.include_timestamps);
  flag("include_language_detection", out.include_language_detection);
  flag("filter_background_audio", out.filter_background_audio);
  return out;
}

// Seconds to milliseconds, to the nearest integer with halves away from zero.
std::uint64_t seconds_to_ms(double seconds) { return static_cast<std::uint64_t>(std::llround(seconds * 1000.0)); }

// All or nothing: one malformed element discards the whole list, so a caller never sees words with
// a gap in the middle. The update keeps its text in that case and simply carries no words. The
// order of the words among themselves is not checked.
std::vector<TimedWord> parse_words(const json& frame) {
  std::vector<TimedWord> words;
  auto it = frame.find("words");
  if (it == frame.end() || !it->is_array()) return words;
  for (const auto& element : *it) {
    if (!element.is_object()) return {};
    auto text = element.find("text");
    auto start = element.find("start");
    auto end = element.find("end");
    if (text == element.end() || !text->is_string() || start == element.end() || !start->is_number() ||
        end == element.end() || !end->is_number())
      return {};
    const double s = start->get<double>();
    const double e = end->get<double>();
    // Since start may not exceed end, the upper bound on end limits both. Equal times are allowed,
    // giving a word of zero length. The bound also keeps the rounding within range: 86400.0
    // seconds become 86400000 ms, and 1.2346 seconds become 1235 ms.
    if (!std::isfinite(s) || s < 0.0 || !std::isfinite(e) || s > e || e > 86400.0) return {};
    words.push_back(TimedWord{text->get<std::string>(), seconds_to_ms(s), seconds_to_ms(e), std::nullopt});
  }
  return words;
}

json stats_json(const TextStats& s) {
  return json::object({{"texts", s.texts}, {"characters", s.characters}, {"cjk", s.cjk}, {"latin", s.latin}, {"truncated", s.truncated}});
}

// An empty optional becomes JSON null, so every configuration key appears in the output whether or
// not the service sent it.
template <class T>
json opt(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

}  // namespace

std::string language_label_of_string(std::string_view code) {
  if (code.empty() || code == "auto") return "auto";
  // The length is taken in bytes and before trimming, so an overlong code is turned away without a
  // lookup: 32 bytes still reach the language table, 33 do not.
  if (code.size() >= 33) return "other";
  // The label comes from the language table and not from the input, so spellings that normalize to
  // one language share a counter, and the provider cannot add arbitrary keys to
  // detected_languages.
  const summary::Language* language = summary::normalize_language_code(core::trim_unicode_whitespace(code));
  return language ? language->asr_code : "other";
}

void account_provider_frame(ProviderFrameDiagnostics& d, std::string_view frame) {
  // Checked before parsing, so a huge frame costs no parse and is counted as oversized only, never
  // as malformed too. A frame of exactly 262144 bytes is still parsed.
  if (frame.size() > kOversizedFrameBytes) {
    bump(d.frames.oversized);
    return;
  }
  auto parsed = parse_object_frame(frame);
  if (!parsed) {
    bump(d.frames.malformed);
    return;
  }
  const json& value = *parsed;
  const FrameClass kind = classify(value["message_type"].get_ref<const std::string&>());
  // Measures the text as it came, before any trimming. A frame whose text is missing or not a
  // string still raises its frame counter but adds nothing to the statistics, so the two counts
  // may differ.
  auto text_stats = [&](TextStats& group) {
    auto text = value.find("text");
    if (text != value.end() && text->is_string()) group.add(compute_text_stats(text->get_ref<const std::string&>()));
  };
  switch (kind) {
    case FrameClass::SessionStarted: {
      bump(d.frames.session_started);
      auto config = value.find("config");
      // The configuration describes the latest session start. If that frame brings no config
      // object, the old one is cleared so that it is not reported for the new session.
      if (config != value.end() && config->is_object())
        d.session_config = whitelist_config(*config);
      else
        d.session_config.reset();
      break;
    }
    case FrameClass::Partial:
      bump(d.frames.partial);
      text_stats(d.raw_partial);
      break;
    case FrameClass::Committed:
      bump(d.frames.committed);
      text_stats(d.raw_committed);
      break;
    case FrameClass::TimedFinal: {
      bump(d.frames.timed_final);
      text_stats(d.raw_timed_final);
      auto code = value.find("language_code");
      // A frame without the key counts no language, while a key holding null counts as "auto".
      if (code != value.end()) bump(d.detected_languages[language_label(*code)]);
      break;
    }
    case FrameClass::Error:
      bump(d.frames.error);
      break;
    case FrameClass::Other:
      bump(d.frames.other);
      break;
  }
}

FrameAction process_provider_frame(ProviderFrameDiagnostics& d, std::string_view frame) {
  FrameAction action;
  auto parsed = parse_object_frame(frame);
  if (!parsed) return action;
  const json& value = *parsed;
  const FrameClass kind = classify(value["message_type"].get_ref<const std::string&>());
  // The log line holds a fixed kind and none of the frame's own message. The caller gets the same
  // empty action as for an ignored frame.
  if (kind == FrameClass::Error) {
    core::log::error(kProviderFramesLog, "[live_asr] ElevenLabs error frame", {{"kind", "error"}});
    return action;
  }
  // Committed frames stop here: they are counted by the accounting pass, but the final text is
  // taken from the frame with timestamps, so acting on both could deliver a sentence twice.
  if (kind != FrameClass::Partial && kind != FrameClass::TimedFinal) return action;
  auto text_it = value.find("text");
  if (text_it == value.end() || !text_it->is_string()) return action;
  const std::u32string points = core::utf8_to_code_points(text_it->get_ref<const std::string&>());
  const auto trimmed = core::trim_unicode_whitespace(points);
  if (trimmed.empty()) return action;
  // The limit counts code points after trimming, not bytes. A text of 200000 passes; one more and
  // the whole update is dropped, not shortened.
  if (trimmed.size() > kProviderTextLimit) {
    core::log::warn(kProviderFramesLog, "realtime provider text exceeds segment wire budget; recording remains available");
    return action;
  }
  const bool is_final = kind == FrameClass::TimedFinal;
  LiveTranscriptUpdate update;
  update.text = core::code_points_to_utf8(trimmed);
  update.is_final = is_final;
  core::log::debug(kProviderFramesLog, "[live_asr] transcript frame",
                   {{"kind", is_final ? "timed_final" : "partial"}, {"text_bytes", update.text.size()}});
  if (is_final) update.words = parse_words(value);
  (is_final ? d.accepted_final : d.accepted_partial).add(compute_text_stats(update.text));
  // The run is looked for in the trimmed text that the update carries, so the kept length is a
  // byte offset into update.text. The text itself is not cut here. Both this and the statistics
  // must read it before the move below.
  action.degenerate_kept = find_degenerate_digit_run(update.text);
  action.update = std::move(update);
  return action;
}

std::string provider_frame_diagnostics_json(const ProviderFrameDiagnostics& d) {
  // The ordered JSON type keeps insertion order, so the order of these assignments is the order in
  // the log. The languages are the exception to that: they come from a std::map and are sorted by
  // label.
  json out = json::object();
  const auto& f = d.frames;
  out["frames"] = json::object({{"session_started", f.session_started}, {"partial", f.partial}, {"committed", f.committed},
                                {"timed_final", f.timed_final}, {"error", f.error}, {"other", f.other},
                                {"malformed", f.malformed}, {"oversized", f.oversized}});
  out["raw_partial"] = stats_json(d.raw_partial);
  out["raw_committed"] = stats_json(d.raw_committed);
  out["raw_timed_final"] = stats_json(d.raw_timed_final);
  out["accepted_partial"] = stats_json(d.accepted_partial);
  out["accepted_final"] = stats_json(d.accepted_final);
  out["emitted_partial"] = stats_json(d.emitted_partial);
  out["emitted_final"] = stats_json(d.emitted_final);
  if (d.session_config) {
    const auto& c = *d.session_config;
    out["session_config"] = json::object(
        {{"model_id", opt(c.model_id)}, {"language_code", opt(c.language_code)}, {"audio_format", opt(c.audio_format)},
         {"sample_rate", opt(c.sample_rate)}, {"commit_strategy", opt(c.commit_strategy)},
         {"vad_threshold", opt(c.vad_threshold)}, {"vad_silence_threshold_secs", opt(c.vad_silence_threshold_secs)},
         {"min_speech_duration_ms", opt(c.min_speech_duration_ms)}, {"min_silence_duration_ms", opt(c.min_silence_duration_ms)},
         {"include_timestamps", opt(c.include_timestamps)}, {"include_language_detection", opt(c.include_language_detection)},
         {"filter_background_audio", opt(c.filter_background_audio)}});
  } else {
    out["session_config"] = nullptr;
  }
  json languages = json::object();
  for (const auto& [label, count] : d.detected_languages) languages[label] = count;
  out["detected_languages"] = languages;
  return out.dump();
}

void log_provider_frame_diagnostics(const ProviderFrameDiagnostics& d, std::string_view phase) {
  std::string metadata;
  // Building the document can throw, and a failure here only costs this one log line instead of
  // reaching the caller.
  try {
    metadata = provider_frame_diagnostics_json(d);
  } catch (const std::exception&) {
    return;
  }
  core::log::info(kProviderFramesLog, "[live_asr] provider frame diagnostics", {{"phase", phase}, {"metadata", metadata}});
}

}  // namespace quorvil::live_transcription
