// What a passing first run of a recording case leaves for its fresh readback process:
// "recording-checkpoint.json", written compactly with its keys in this order and read strictly
// (every key required, none twice, no other, nothing after the object).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "selfcheck/recording/recording_report.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kRecordingCheckpointFile = "recording-checkpoint.json";
inline constexpr std::size_t kRecordingCheckpointLimit = 65536;

struct CaptureCheckpoint {
  std::uint32_t pid = 0;
  std::int64_t account = 0;
  std::string session;
  recording::CaptureSource mode = recording::CaptureSource::Mix;
  std::string transcript;
  std::string summary;
  std::string wav;
  recording::Report report;

  bool operator==(const CaptureCheckpoint&) const = default;
};

std::string serialize_capture_checkpoint(const CaptureCheckpoint& checkpoint);

// The error of an unexpected key names it and lists the expected ones.
core::Result<CaptureCheckpoint> parse_capture_checkpoint(std::string_view text);

}  // namespace quorvil::selfcheck
