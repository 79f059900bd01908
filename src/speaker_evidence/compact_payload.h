// The positional rows of a compact source chunk's payload, as its JSON gives them, before
// their values are checked. The payload is read straight into these rows: the archive
// clock's own plain form by a single forward scan, anything else (escapes, text beyond
// printable ASCII, unusual numbers, faults) by the general JSON reader, which decides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvil::speaker_evidence {

struct RawInput {
  std::uint64_t code = 0;
  std::uint32_t samples = 0;
  std::optional<std::uint64_t> power_bits;
  bool operator==(const RawInput&) const = default;
};
struct RawWindow {
  std::uint64_t first_frame = 0;
  std::uint32_t frames = 0;
  RawInput microphone, loopback;
  bool operator==(const RawWindow&) const = default;
};
struct RawFacts {
  std::uint32_t window_frames = 0;
  bool aec_active = false;
  std::uint64_t state = 0;
  std::vector<RawWindow> windows;
  bool operator==(const RawFacts&) const = default;
};
struct RawInterval {
  std::uint64_t epoch = 0, quality = 0, start = 0, end = 0;
  bool operator==(const RawInterval&) const = default;
};
struct RawSpan {
  std::uint64_t first_frame = 0, frames = 0;
  std::optional<RawInterval> microphone, loopback;
  std::vector<std::string> uncertainty;
  std::optional<RawFacts> facts;
  bool operator==(const RawSpan&) const = default;
};

// The rows of a payload that is a JSON array of span tuples, at most `keep` of them kept (the
// rest only checked); none when it is not.
std::optional<std::vector<RawSpan>> read_compact_payload(std::string_view payload, std::size_t keep);

namespace detail {
// The single forward scan alone: none for anything it does not read itself.
std::optional<std::vector<RawSpan>> scan_plain_payload(std::string_view payload, std::size_t keep);
// The general JSON reader alone.
std::optional<std::vector<RawSpan>> parse_general_payload(std::string_view payload, std::size_t keep);
}  // namespace detail

}  // namespace quorvil::speaker_evidence
