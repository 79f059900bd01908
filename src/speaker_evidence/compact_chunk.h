// The compact source chunk of a clock journal: up to 256 spans as positional JSON tuples in
// the one deflated entry "source" of a zip archive, base64 in the row {"sourceChunk": text};
// its writer (the clock worker's) and its strict decoder, with the check of a span's source
// facts that the journal reader shares.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/archive_clock.h"
#include "core/error.h"

namespace quorvil::speaker_evidence {

inline constexpr std::size_t kChunkSpanLimit = 256;
inline constexpr std::size_t kChunkJsonLimit = 524288;
inline constexpr std::size_t kChunkTextLimit = 786432;

// One span as the clock worker journals it: the pipeline's observation with the worker's own
// uncertainty texts appended.
using PendingSpan = capture::ArchiveObservation;

// The row's line without its newline, or "compact source chunk size", "compact source
// encoding", "compact source chunk resource limit", "compact source compression".
core::Result<std::string> encode_compact_chunk(std::span<const PendingSpan> spans);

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

// The spans of one chunk text, or one of the fourteen "compact source ..." / "invalid compact
// ..." texts.
core::Result<std::vector<DecodedSpan>> decode_compact_chunk(std::string_view chunk, std::uint32_t sample_rate);

// Facts covering a span of `span_frames` frames in windows of sample_rate / 50.
bool validate_source_facts(const JournalSourceFacts& facts, std::uint64_t span_frames, std::uint32_t sample_rate);

}  // namespace quorvil::speaker_evidence
