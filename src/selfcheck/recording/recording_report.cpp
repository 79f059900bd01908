/*
 * Writes and reads the recording check's report as JSON and reduces it to a pass or fail. Reading
 * has three stages: the parser refuses repeated keys, a comparison with a default report names a
 * value of the wrong type, and the record reader deals with missing and unknown keys. The verdict
 * joins conditions common to all runs with those of the capture source and of the recording run or
 * its readback. It does not consult the report's own passed, phase or pause_resume_tested.
 */
#include "selfcheck/recording/recording_report.h"

#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/json_write.h"

namespace quorvil::selfcheck::recording {
namespace {

core::Result<CaptureSource> source_named(std::string_view name) {
  for (auto source : {CaptureSource::System, CaptureSource::Microphone, CaptureSource::Mix}) {
    if (capture::json_word(source) == name) return source;
  }
  return core::fail("unknown capture source `" + std::string(name) + "`");
}

// A value of the type the record's key holds: boolean, text or unsigned number.
bool same_kind(const core::Json& expected, const core::Json& value) {
  if (expected.is_boolean()) return value.is_boolean();
  if (expected.is_string()) return value.is_string();
  // The remaining fields are unsigned counts, so -1 and 1.0 are both refused as the wrong type.
  return value.is_number_unsigned();
}

// The numeric bounds are inclusive: 16000 captured samples pass, 15999 do not.
bool common_rule_holds(const Report& r) {
  return r.source_matches && r.settings_restored && r.realtime_batch && r.live_before_finish && r.live_events >= 1 &&
         r.captured_samples >= 16000 && r.rms_microunits >= 100 && r.summary_saved && r.summary_keywords >= 1 &&
         r.wav_matches_capture && r.finish_succeeded && r.session_reloaded && r.persistence_matches &&
         r.completed_state && r.cleanup_complete && r.wav_files >= 1;
}

}  // namespace

Report initial_recording_report(bool untouched_default) {
  Report report;
  report.untouched_default = untouched_default;
  return report;
}

core::Json serialize_recording_report(const Report& report) { return core::to_json_value(report); }

core::Result<Report> deserialize_recording_report(std::string_view text) {
  auto json = core::parse_json_unique_keys(text);
  if (!json) return std::unexpected(json.error());
  // The record reader names a missing or unknown key; a value of the wrong type is named here.
  static const core::Json shape = serialize_recording_report(Report{});
  if (json->is_object()) {
    for (const auto& [key, value] : json->items()) {
      const auto expected = shape.find(key);
      if (expected != shape.end() && !same_kind(*expected, value)) {
        return core::fail("invalid type of `" + key + "`: " + value.dump());
      }
    }
  }
  return core::read_json<Report>(*json);
}

core::Result<CaptureSource> deserialize_capture_source(const core::Json& value) {
  // An object {"mix": null} gives Mix, {"mix": 1} falls through to the failure at the end, and an
  // unknown name with null fails in source_named.
  if (value.is_string()) return source_named(value.get<std::string>());
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null())
    return source_named(value.begin().key());
  return core::fail("invalid capture source " + value.dump());
}

void serialize_check_capture_source(core::Json& map, std::string_view key, bool system) {
  map[std::string(key)] = std::string(capture::json_word(system ? CaptureSource::System : CaptureSource::Mix));
}

bool recording_report_passed(const Report& r, bool readback, CaptureSource source) {
  if (!common_rule_holds(r) || r.fresh_process_readback != readback) return false;
  if (source == CaptureSource::Mix && !r.untouched_default) return false;
  // Mix sets both flags, so it must meet the playback and the microphone conditions together.
  const bool system = source != CaptureSource::Microphone;
  const bool microphone = source != CaptureSource::System;
  if (system && (!r.system_playback_completed || r.full_speech_quarters != 4 || r.system_transcript_keywords < 2)) {
    return false;
  }
  if (microphone && (!r.mic_contribution_matches || r.human_transcript_keywords < 2)) return false;
  // A recording run must show one start, one finish and no verified original; its readback must
  // show 0, 0 and a verified one.
  const std::uint64_t commands = readback ? 0 : 1;
  return r.capture_starts == commands && r.finish_commands == commands && r.original_capture_verified == readback;
}

}  // namespace quorvil::selfcheck::recording
