// What a clock journal's audio spans carry, in memory: the capture-clock interval of each
// input, and the source facts measured over the span's windows (each input's kind and signal,
// and the microphone after processing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvil::observation {

struct ClockInterval {
  std::uint64_t epoch = 0;
  std::uint8_t quality = 0;  // 0 callback, 1 resampled, 2 mixed epochs, 3 unavailable
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const ClockInterval&) const = default;
};

struct FactsSignal {
  std::uint32_t samples = 0;
  std::uint32_t nonzero_samples = 0;
  double sum_squares = 0;
  double peak_abs = 0;
  bool operator==(const FactsSignal&) const = default;
};

struct FactsInput {
  enum class Kind { Disabled, Missing, Measured, Power, Unavailable };
  Kind kind = Kind::Missing;
  FactsSignal raw;          // Measured
  std::uint32_t samples = 0;  // Power, Unavailable
  double power = 0;           // Power
  bool operator==(const FactsInput&) const = default;
};

struct FactsWindow {
  std::uint64_t first_frame = 0;  // relative to the span
  std::uint32_t frames = 0;
  FactsInput microphone;
  FactsInput loopback;
  std::optional<FactsSignal> microphone_after_processing;
  bool operator==(const FactsWindow&) const = default;
};

struct JournalSourceFacts {
  std::uint8_t version = 2;
  std::uint32_t window_frames = 0;
  bool aec_active = false;
  bool unavailable = false;
  std::optional<std::string> unavailable_reason;  // "measurement_limit" or "journal_resource_limit"
  std::vector<FactsWindow> windows;
  bool operator==(const JournalSourceFacts&) const = default;
};

struct DecodedSpan {
  std::uint64_t first_frame = 0;
  std::uint64_t frames = 0;
  std::vector<std::string> uncertainty;
  std::optional<JournalSourceFacts> facts;
  std::optional<ClockInterval> microphone;
  std::optional<ClockInterval> loopback;
  bool operator==(const DecodedSpan&) const = default;
};

}  // namespace quorvil::observation
