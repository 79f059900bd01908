// The frames of the realtime speech service: an accounting pass that counts every text frame
// into the session's diagnostics (never keeping provider text), and an acting pass that turns
// transcript frames into live updates.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "live_transcription/live_update.h"
#include "live_transcription/text_stats.h"

namespace quorvil::live_transcription {

inline constexpr std::size_t kOversizedFrameBytes = 262144;
inline constexpr std::size_t kProviderTextLimit = 200000;

// The service's echo of its session configuration, whitelisted.
struct LiveAsrSessionConfig {
  std::optional<std::string> model_id;
  std::optional<std::string> language_code;
  std::optional<std::string> audio_format;
  std::optional<std::uint64_t> sample_rate;
  std::optional<std::string> commit_strategy;
  std::optional<double> vad_threshold;
  std::optional<double> vad_silence_threshold_secs;
  std::optional<std::uint64_t> min_speech_duration_ms;
  std::optional<std::uint64_t> min_silence_duration_ms;
  std::optional<bool> include_timestamps;
  std::optional<bool> include_language_detection;
  std::optional<bool> filter_background_audio;

  friend bool operator==(const LiveAsrSessionConfig&, const LiveAsrSessionConfig&) = default;
};

struct FrameCounts {
  std::uint64_t session_started = 0;
  std::uint64_t partial = 0;
  std::uint64_t committed = 0;
  std::uint64_t timed_final = 0;
  std::uint64_t error = 0;
  std::uint64_t other = 0;
  std::uint64_t malformed = 0;
  std::uint64_t oversized = 0;
};

struct ProviderFrameDiagnostics {
  FrameCounts frames;
  TextStats raw_partial;
  TextStats raw_committed;
  TextStats raw_timed_final;
  TextStats accepted_partial;
  TextStats accepted_final;
  TextStats emitted_partial;
  TextStats emitted_final;
  std::optional<LiveAsrSessionConfig> session_config;
  std::map<std::string, std::uint64_t> detected_languages;
};

// The label a provider `language_code` value (JSON text of the value) is counted under.
std::string language_label_of_string(std::string_view code);

void account_provider_frame(ProviderFrameDiagnostics& diagnostics, std::string_view frame);

// What the acting pass found in one frame. The caller applies the segment bookkeeping, the
// word mapping and the degenerate-run reaction.
struct FrameAction {
  std::optional<LiveTranscriptUpdate> update;
  // Set when the update's text holds a runaway digit run: the kept byte length.
  std::optional<std::size_t> degenerate_kept;
};

FrameAction process_provider_frame(ProviderFrameDiagnostics& diagnostics, std::string_view frame);

// One compact JSON document; members in the order the log readers expect.
std::string provider_frame_diagnostics_json(const ProviderFrameDiagnostics& diagnostics);
// phase is "periodic" or "exit".
void log_provider_frame_diagnostics(const ProviderFrameDiagnostics& diagnostics, std::string_view phase);

}  // namespace quorvil::live_transcription
