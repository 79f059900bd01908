// The error of capture and live transcription; `display()` is the text users see.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace quorvil::capture {

struct AudioPipelineError {
  // Variants in discriminant order.
  enum class Kind : std::uint8_t {
    ScreenCapturePermission,
    MicrophonePermissionDenied,
    MicrophoneMissing,       // with the System Settings wording
    MicrophoneMissingOther,  // MicrophoneMissing, with the wording of another desktop system
    MicrophoneUnavailable,
    NoAudioDevice,
    StreamBuild,
    AecInit,
    AsrTransport,
    AsrInsufficientCredit,
    AsrPermanent,
    AlreadyRunning,
    NotRunning,
    Io,
  };

  Kind kind = Kind::Io;
  std::string detail;  // the text of the variants that carry one

  static AudioPipelineError of(Kind kind, std::string detail = {}) { return {kind, std::move(detail)}; }
  static AudioPipelineError stream_build(std::string detail) { return {Kind::StreamBuild, std::move(detail)}; }

  std::string display() const;
  // Only a missing or unavailable microphone is worth another try at the first start.
  bool retried_at_first_start() const;
  bool operator==(const AudioPipelineError&) const = default;
};

template <class T>
using PipelineResult = std::expected<T, AudioPipelineError>;

// The text of the error a stop during the pipeline start ends it with.
inline constexpr const char* kStoppedDuringStartup =
    "Audio capture stopped during startup. Retry the recording; if the problem continues, check your audio devices.";

}  // namespace quorvil::capture
