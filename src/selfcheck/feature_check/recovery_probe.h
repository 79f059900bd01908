// The capture-recovery probe: what a recording-reliability check that interrupts a capture
// hands to the fresh process that proves the recording restored, and the restored audio
// prefix other capture records embed; with the readback's two predicates, the cue word in the
// restored transcript and the equality of the four artifact digests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"

namespace quorvil::selfcheck::feature {

inline constexpr std::string_view kRecoveryProbeFile = "reliability-recovery-probe.json";
// The first cue word the reliability speech fixture says.
inline constexpr std::string_view kRecoveryCueWord = "amber";

// The leading audio samples covered and their digest; exactly these two keys, or the array
// [samples, sha256].
struct Prefix {
  std::uint64_t samples = 0;
  std::string sha256;

  bool operator==(const Prefix&) const = default;
  static constexpr auto fields() {
    return core::record<Prefix>("Prefix", core::field("samples", &Prefix::samples),
                                core::field("sha256", &Prefix::sha256))
        .deny_unknown_fields()
        .or_sequence();
  }
};

// The four digests the restored meeting must show.
struct ArtifactDigests {
  std::string wav;
  std::string transcript;
  std::string receipt;
  std::string metadata;
};

// Every key required (`pcm` may be null), none twice, unknown keys refused; or the array of the
// eleven values in key order. Numbers must fit their widths.
struct RecoveryProbe {
  std::uint8_t version = 0;
  std::uint32_t parent_pid = 0;
  std::int64_t account = 0;
  std::string partition;
  std::string session;
  std::uint64_t generation = 0;
  std::optional<Prefix> pcm;
  std::string wav;
  std::string transcript;
  std::string receipt;
  std::string metadata;

  bool operator==(const RecoveryProbe&) const = default;
  static constexpr auto fields() {
    using P = RecoveryProbe;
    return core::record<P>("RecoveryProbe", core::field("version", &P::version),
                           core::field("parent_pid", &P::parent_pid), core::field("account", &P::account),
                           core::field("partition", &P::partition), core::field("session", &P::session),
                           core::field("generation", &P::generation), core::field("pcm", &P::pcm),
                           core::field("wav", &P::wav), core::field("transcript", &P::transcript),
                           core::field("receipt", &P::receipt), core::field("metadata", &P::metadata))
        .deny_unknown_fields()
        .or_sequence();
  }
};

// The reader's messages ("missing field `samples`", "unknown field `bytes`, ...", "invalid
// length 1, expected struct Prefix with 2 elements").
core::Result<std::optional<Prefix>> read_optional_prefix(const core::Json& value);
core::Result<RecoveryProbe> read_recovery_probe(const core::Json& value);

// A maximal run of ASCII letters of any line equals the cue word, ASCII case ignored.
bool transcript_has_cue_word(const std::vector<std::string>& lines);

// The probe's four digests equal the restored ones byte for byte.
bool artifact_digests_equal(const ArtifactDigests& expected, const ArtifactDigests& actual);

}  // namespace quorvil::selfcheck::feature
