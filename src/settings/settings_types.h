// The settings record and its parts: what the user chose for capture, interface language,
// request routing, speech recognition, meeting detection and a few front-end flags.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "host/meeting_detection_preferences.h"

namespace quorvil::settings {

enum class CaptureSource { System, Microphone, Mix };
enum class RoutingMode { LocalDirect, VelterandServer };
enum class CredentialSource { ConfigToken, DesktopLoginToken };
enum class AsrProvider { Deepgram, Openai, Volcengine, Alicloud, SpeechmaticsRealtime, Elevenlabs };
enum class AsrTier { Quality, Cost };
enum class CloudSttMode { Batch, Realtime, RealtimeBatch };
enum class AsrLanguage { Auto, En, ZhCn, Es, Fr, De, Ko, Ja, Ru, PtBr, ZhHk, It, Id };

// The wire names of each enumeration, in declaration order.
std::span<const std::string_view> names_of(CaptureSource);
std::span<const std::string_view> names_of(RoutingMode);
std::span<const std::string_view> names_of(CredentialSource);
std::span<const std::string_view> names_of(AsrProvider);
std::span<const std::string_view> names_of(AsrTier);
std::span<const std::string_view> names_of(CloudSttMode);
std::span<const std::string_view> names_of(AsrLanguage);

template <class E>
std::string_view to_string(E value) {
  return names_of(E{})[static_cast<std::size_t>(value)];
}

// The enumeration value whose name is exactly `text` (case and white space count).
template <class E>
std::optional<E> from_string(std::string_view text) {
  auto names = names_of(E{});
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// One of the 13 speech language codes, written exactly ("pt-br", not "pt-BR").
core::Result<AsrLanguage> parse_asr_language(std::string_view text);

struct AuthRuntimeConfig {
  RoutingMode routing_mode = RoutingMode::VelterandServer;
  CredentialSource credential_source = CredentialSource::DesktopLoginToken;
  bool operator==(const AuthRuntimeConfig&) const = default;
};

struct AsrTranscriptionSettings {
  AsrProvider provider = AsrProvider::Elevenlabs;
  AsrTier tier = AsrTier::Quality;
  CloudSttMode cloud_stt_mode = CloudSttMode::RealtimeBatch;
  bool dual_call_enabled = true;
  bool combine_input_output_stream = false;
  AsrLanguage primary_language = AsrLanguage::Auto;
  AsrLanguage fallback_language = AsrLanguage::En;
  double audio_chunk_duration = 0;
  bool use_velterand_server = false;
  bool use_custom_audio_capture = false;
  bool operator==(const AsrTranscriptionSettings&) const = default;
};

using MeetingDetectionPreferences = host::MeetingDetectionPreferences;

struct Settings {
  CaptureSource capture_source = CaptureSource::Mix;
  std::string updated_at;
  std::string language = "en";
  std::optional<AuthRuntimeConfig> auth_runtime_config;
  std::optional<AsrTranscriptionSettings> asr_transcription;
  bool never_show_context_file_prompt = false;
  bool show_composer_hints = true;
  bool automatic_speaker_names = true;
  MeetingDetectionPreferences meeting_detection;
  bool operator==(const Settings&) const = default;
};

// The current UTC time as the settings write it ("2026-03-04T09:15:02.123+00:00").
std::string settings_timestamp_now();

// The record default: capture from both sources, language "en", nothing else set.
Settings record_default_settings();

}  // namespace quorvil::settings
