/*
 * Translates the settings types to and from JSON, with enums written by name. Readers go key by
 * key through small helpers that differ in how they treat an absent or null key, and QV_TRY
 * carries the first error out. Each reader fills a fresh value or a copy, so a failed read leaves
 * the caller's data alone. There are two forms: the full record, which settings_from_json builds
 * from nothing, and the shorter release form, which apply_release_json lays over settings the
 * caller already has. Keys that no reader asks for are ignored.
 */
#include "settings/settings_json.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/json_read.h"

namespace quorvil::settings {
namespace {

using core::Json;

std::unexpected<core::Error> invalid_type(const Json& value, std::string_view expected) {
  return std::unexpected(core::invalid_type(value, expected));
}

// Plain functions over read_json, so that they can be handed to the helpers below as readers.
core::Result<bool> read_bool(const Json& value) { return core::read_json<bool>(value); }
core::Result<std::string> read_string(const Json& value) { return core::read_json<std::string>(value); }
core::Result<double> read_number(const Json& value) { return core::read_json<double>(value); }

// Matching is left to from_string; a name it does not know gives an error that carries the
// accepted names. The `E{}` passed to names_of only selects the enum, its value does not matter.
template <class E>
core::Result<E> read_enum(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  const auto& text = value.get_ref<const std::string&>();
  if (auto found = from_string<E>(text)) return *found;
  return std::unexpected(core::unknown_variant(text, names_of(E{})));
}

core::Status missing(std::string_view key) { return std::unexpected(core::missing_field(key)); }

// Tells an absent key (null pointer) from a key whose value is JSON null (pointer to that value).
// The pointer refers into `object` and is good only while that lives unchanged.
const Json* member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Reads a required key into `out`.
template <class T, class Reader>
core::Status required(const Json& object, std::string_view key, T& out, Reader read) {
  auto* found = member(object, key);
  if (!found) return missing(key);
  out = QV_TRY(read(*found));
  return core::ok();
}

// Reads an optional key into `out`; absent leaves `out` alone.
template <class T, class Reader>
core::Status optional(const Json& object, std::string_view key, T& out, Reader read) {
  // Null is not the same as absent here: it goes to the reader, and read_string_list, for one,
  // rejects it as a wrong type. `nullable` is the helper that skips it.
  if (auto* found = member(object, key)) out = QV_TRY(read(*found));
  return core::ok();
}

// Absent or null leaves `out` alone.
template <class T, class Reader>
core::Status nullable(const Json& object, std::string_view key, T& out, Reader read) {
  auto* found = member(object, key);
  if (found && !found->is_null()) out = QV_TRY(read(*found));
  return core::ok();
}

core::Result<std::vector<std::string>> read_string_list(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::string> out;
  // The first item that is not a string fails the whole list.
  for (const auto& item : value) out.push_back(QV_TRY(read_string(item)));
  return out;
}

}  // namespace

Json to_json(const AuthRuntimeConfig& config) {
  return Json{{"routingMode", to_string(config.routing_mode)},
              {"credentialSource", to_string(config.credential_source)}};
}

Json to_json(const AsrTranscriptionSettings& s) {
  return Json{{"provider", to_string(s.provider)},
              {"tier", to_string(s.tier)},
              {"cloudSttMode", to_string(s.cloud_stt_mode)},
              {"dualCallEnabled", s.dual_call_enabled},
              {"combineInputOutputStream", s.combine_input_output_stream},
              {"primaryLanguage", to_string(s.primary_language)},
              {"fallbackLanguage", to_string(s.fallback_language)},
              {"audioChunkDuration", s.audio_chunk_duration},
              {"useVelterandServer", s.use_velterand_server},
              {"useCustomAudioCapture", s.use_custom_audio_capture}};
}

Json to_json(const MeetingDetectionPreferences& p) {
  return Json{{"enabled", p.enabled}, {"keepRunningOnClose", p.keep_running_on_close}, {"disabledApps", p.disabled_apps}};
}

// Unset nested parts are written as null, not left out. settings_from_json takes null back as
// unset, so they survive a round trip.
Json to_json(const Settings& s) {
  return Json{{"captureSource", to_string(s.capture_source)},
              {"updatedAt", s.updated_at},
              {"language", s.language},
              {"authRuntimeConfig", s.auth_runtime_config ? to_json(*s.auth_runtime_config) : Json(nullptr)},
              {"asrTranscription", s.asr_transcription ? to_json(*s.asr_transcription) : Json(nullptr)},
              {"neverShowContextFilePrompt", s.never_show_context_file_prompt},
              {"showComposerHints", s.show_composer_hints},
              {"automaticSpeakerNames", s.automatic_speaker_names},
              {"meetingDetection", to_json(s.meeting_detection)}};
}

// The speech language is lifted out of its nested object to the top level, where
// apply_release_json looks for it. The capture source, the routing values and the other speech
// settings are not written, so after a restart in this form they come from the compiled-in
// defaults.
Json to_release_json(const Settings& s) {
  return Json{{"language", s.language},
              {"primaryLanguage",
               s.asr_transcription ? Json(to_string(s.asr_transcription->primary_language)) : Json(nullptr)},
              {"updatedAt", s.updated_at},
              {"neverShowContextFilePrompt", s.never_show_context_file_prompt},
              {"showComposerHints", s.show_composer_hints},
              {"automaticSpeakerNames", s.automatic_speaker_names},
              {"meetingDetection", to_json(s.meeting_detection)}};
}

core::Result<AuthRuntimeConfig> auth_runtime_config_from_json(const Json& value) {
  AuthRuntimeConfig config;
  // The array form gives the fields by position, routing mode first, and both must be there.
  if (value.is_array()) {
    if (value.size() != 2) {
      return std::unexpected(core::invalid_length(value.size(), "struct AuthRuntimeConfig with 2 elements"));
    }
    config.routing_mode = QV_TRY(read_enum<RoutingMode>(value[0]));
    config.credential_source = QV_TRY(read_enum<CredentialSource>(value[1]));
    return config;
  }
  if (!value.is_object()) return invalid_type(value, "struct AuthRuntimeConfig");
  QV_TRY(required(value, "routingMode", config.routing_mode, read_enum<RoutingMode>));
  QV_TRY(required(value, "credentialSource", config.credential_source, read_enum<CredentialSource>));
  return config;
}

core::Result<AsrTranscriptionSettings> asr_settings_from_json(const Json& value) {
  AsrTranscriptionSettings s;
  if (value.is_array()) {
    // Only the last two elements may be left out, and only from the end: 8 elements keep the
    // defaults of both, 9 set `use_velterand_server` alone. "combineInputOutputStream" may be
    // absent in the object form but not here, because required positions follow it.
    if (value.size() < 8 || value.size() > 10) {
      return std::unexpected(core::invalid_length(value.size(), "struct AsrTranscriptionSettings with 10 elements"));
    }
    s.provider = QV_TRY(read_enum<AsrProvider>(value[0]));
    s.tier = QV_TRY(read_enum<AsrTier>(value[1]));
    s.cloud_stt_mode = QV_TRY(read_enum<CloudSttMode>(value[2]));
    s.dual_call_enabled = QV_TRY(read_bool(value[3]));
    s.combine_input_output_stream = QV_TRY(read_bool(value[4]));
    s.primary_language = QV_TRY(read_enum<AsrLanguage>(value[5]));
    s.fallback_language = QV_TRY(read_enum<AsrLanguage>(value[6]));
    s.audio_chunk_duration = QV_TRY(read_number(value[7]));
    if (value.size() > 8) s.use_velterand_server = QV_TRY(read_bool(value[8]));
    if (value.size() > 9) s.use_custom_audio_capture = QV_TRY(read_bool(value[9]));
    return s;
  }
  if (!value.is_object()) return invalid_type(value, "struct AsrTranscriptionSettings");
  QV_TRY(required(value, "provider", s.provider, read_enum<AsrProvider>));
  QV_TRY(required(value, "tier", s.tier, read_enum<AsrTier>));
  QV_TRY(required(value, "cloudSttMode", s.cloud_stt_mode, read_enum<CloudSttMode>));
  QV_TRY(required(value, "dualCallEnabled", s.dual_call_enabled, read_bool));
  // When this key or one of the two at the end is absent, the field keeps the value of a
  // default-constructed AsrTranscriptionSettings.
  QV_TRY(optional(value, "combineInputOutputStream", s.combine_input_output_stream, read_bool));
  QV_TRY(required(value, "primaryLanguage", s.primary_language, read_enum<AsrLanguage>));
  QV_TRY(required(value, "fallbackLanguage", s.fallback_language, read_enum<AsrLanguage>));
  QV_TRY(required(value, "audioChunkDuration", s.audio_chunk_duration, read_number));
  QV_TRY(optional(value, "useVelterandServer", s.use_velterand_server, read_bool));
  QV_TRY(optional(value, "useCustomAudioCapture", s.use_custom_audio_capture, read_bool));
  return s;
}

// Takes an object only, with no positional form. Since it starts from a fresh value, a key left
// out falls back to the type's default and not to what the caller held before; `{}` gives the
// defaults throughout.
core::Result<MeetingDetectionPreferences> meeting_detection_from_json(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "struct MeetingDetectionPreferences");
  MeetingDetectionPreferences p;
  QV_TRY(optional(value, "enabled", p.enabled, read_bool));
  QV_TRY(optional(value, "keepRunningOnClose", p.keep_running_on_close, read_bool));
  QV_TRY(optional(value, "disabledApps", p.disabled_apps, read_string_list));
  return p;
}

core::Result<Settings> settings_from_json(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "struct Settings");
  Settings s;
  // This key and the next are the only ones a record must have; a file without either is refused
  // as a whole.
  QV_TRY(required(value, "captureSource", s.capture_source, read_enum<CaptureSource>));
  QV_TRY(required(value, "updatedAt", s.updated_at, read_string));
  QV_TRY(optional(value, "language", s.language, read_string));
  // Absent and null both leave the optional unset. Anything else must be a complete value, or the
  // whole record fails.
  if (auto* auth = member(value, "authRuntimeConfig"); auth && !auth->is_null()) {
    s.auth_runtime_config = QV_TRY(auth_runtime_config_from_json(*auth));
  }
  if (auto* asr = member(value, "asrTranscription"); asr && !asr->is_null()) {
    s.asr_transcription = QV_TRY(asr_settings_from_json(*asr));
  }
  QV_TRY(optional(value, "neverShowContextFilePrompt", s.never_show_context_file_prompt, read_bool));
  QV_TRY(optional(value, "showComposerHints", s.show_composer_hints, read_bool));
  QV_TRY(optional(value, "automaticSpeakerNames", s.automatic_speaker_names, read_bool));
  QV_TRY(optional(value, "meetingDetection", s.meeting_detection, meeting_detection_from_json));
  return s;
}

core::Status apply_release_json(const Json& value, Settings& settings) {
  if (!value.is_object()) return invalid_type(value, "struct ReleaseConfigFile");
  // Changes collect in a copy that is moved over `settings` at the very end. An error at the last
  // key therefore undoes the earlier ones too.
  Settings next = settings;
  QV_TRY(nullable(value, "language", next.language, read_string));
  // Held apart because its target sits inside an optional that may be unset. The name is checked
  // either way, so an unknown language fails the file even where there is nothing to apply it to.
  std::optional<AsrLanguage> primary;
  QV_TRY(nullable(value, "primaryLanguage", primary, read_enum<AsrLanguage>));
  // Read only to check its type; the caller's own timestamp stays in `settings`.
  std::string ignored_updated_at;
  QV_TRY(optional(value, "updatedAt", ignored_updated_at, read_string));
  QV_TRY(nullable(value, "neverShowContextFilePrompt", next.never_show_context_file_prompt, read_bool));
  QV_TRY(nullable(value, "showComposerHints", next.show_composer_hints, read_bool));
  QV_TRY(nullable(value, "automaticSpeakerNames", next.automatic_speaker_names, read_bool));
  // Replaces the whole group: a file that holds just "enabled" inside it also sets the other two
  // fields back to their type's defaults.
  QV_TRY(nullable(value, "meetingDetection", next.meeting_detection, meeting_detection_from_json));
  if (primary && next.asr_transcription) next.asr_transcription->primary_language = *primary;
  settings = std::move(next);
  return core::ok();
}

}  // namespace quorvil::settings
