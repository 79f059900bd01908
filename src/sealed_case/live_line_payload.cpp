/*
 * Checks a delivered payload field by field and returns views of its session id and text, or
 * nothing when a field does not fit. Both payload forms are first reduced to one set of pointers,
 * so the type checks are written once. Nothing is copied on the way: the pointers and the
 * resulting views refer to the payload itself.
 */
#include "sealed_case/live_line_payload.h"

#include <nlohmann/json.hpp>

namespace quorvil::sealed_case {
namespace {

// The library stores a parsed 5 as unsigned but a value built from a signed int as signed, so both
// kinds are accepted when not negative. A floating-point 5.0 is refused.
bool is_count(const core::Json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value >= 0);
}

// The eight fields in their order; the last three may be absent from the object form.
struct LineFields {
  // A null pointer means that the key was absent, which can happen only in the object form.
  const core::Json* session_id = nullptr;
  const core::Json* seq = nullptr;
  const core::Json* text = nullptr;
  const core::Json* is_final = nullptr;
  const core::Json* ts = nullptr;
  const core::Json* speech_words = nullptr;
  const core::Json* source_audio_frames = nullptr;
  const core::Json* source_capture_run_id = nullptr;
};

std::optional<LineFields> line_fields(const core::Json& payload) {
  if (payload.is_array()) {
    // The array form has no way to leave a field out: the two nullable ones must stand there as
    // null, and speechWords as an array.
    if (payload.size() != 8) return std::nullopt;
    return LineFields{&payload[0], &payload[1], &payload[2], &payload[3],
                      &payload[4], &payload[5], &payload[6], &payload[7]};
  }
  if (!payload.is_object()) return std::nullopt;
  // The key is looked up first because operator[] on a const object requires that the key exists.
  // Keys other than the eight are ignored.
  auto at = [&](const char* key) { return payload.contains(key) ? &payload[key] : nullptr; };
  return LineFields{at("sessionId"), at("seq"), at("text"), at("isFinal"), at("ts"), at("speechWords"),
                    at("sourceAudioFrames"), at("sourceCaptureRunId")};
}

// speechWords may be left out; the two optional fields may also be null.
bool optional_fields_fit(const LineFields& f) {
  return (!f.speech_words || f.speech_words->is_array()) &&
         (!f.source_audio_frames || f.source_audio_frames->is_null() || f.source_audio_frames->is_object()) &&
         (!f.source_capture_run_id || f.source_capture_run_id->is_null() || f.source_capture_run_id->is_string());
}

}  // namespace

std::optional<LiveLineView> read_live_line_payload(const core::Json& payload) {
  const auto fields = line_fields(payload);
  if (!fields) return std::nullopt;
  const auto& f = *fields;
  // Each pointer is tested before it is followed, so a missing required field ends here as no
  // line.
  if (!f.session_id || !f.session_id->is_string() || !f.seq || !is_count(*f.seq) || !f.text ||
      !f.text->is_string() || !f.is_final || !f.is_final->is_boolean() || !f.ts || !is_count(*f.ts))
    return std::nullopt;
  if (!optional_fields_fit(f)) return std::nullopt;
  // get_ref yields the string stored in the payload; views of a copy would dangle once this
  // returns.
  return LiveLineView{f.session_id->get_ref<const std::string&>(), f.text->get_ref<const std::string&>()};
}

}  // namespace quorvil::sealed_case
