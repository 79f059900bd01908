// What a sealed clock journal proves once it was read whole and strictly: the archive's spans
// with their clock intervals, source facts and uncertainty, the accepted roster scans with
// their journal ordinals, the observation gaps, the observer's profile and the digest of the
// journal's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "observation/observation_records.h"
#include "observation/source_records.h"
#include "storage/speaker_assignments.h"

namespace quorvil::attribution {

using observation::ClockInterval;
using observation::JournalSourceFacts;

struct JournalSpan {
  std::uint64_t first_frame = 0;
  std::uint64_t frames = 0;
  std::optional<ClockInterval> microphone;
  std::optional<ClockInterval> loopback;
  bool operator==(const JournalSpan&) const = default;
};

struct JournalScan {
  observation::TeamsScan result;
  std::uint64_t ordinal = 0;  // items handled before it in the journal
  std::uint64_t epoch = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint32_t worker_generation = 0;
  bool operator==(const JournalScan&) const = default;
};

// Inclusive clock ticks without a usable roster observation.
struct ObservationGap {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const ObservationGap&) const = default;
};

struct JournalEvidence {
  std::uint8_t schema_version = 0;
  std::vector<JournalSpan> spans;
  std::vector<std::optional<JournalSourceFacts>> facts;  // one per span
  std::vector<std::vector<std::string>> uncertainty;     // one per span
  std::vector<JournalScan> scans;
  std::vector<ObservationGap> gaps;
  observation::ProfileObservation profile;
  std::uint64_t complete_scans = 0;
  std::uint64_t unavailable_scans = 0;
  std::string journal_sha256;  // 64 lower-case hex digits
};

// The distinct qualities (0 callback, 1 resampled, 2 mixed, 3 unavailable) of every present
// interval of every span, ascending.
std::vector<std::uint8_t> clock_quality_set(const JournalEvidence& evidence);

// The platform and stored form of a meeting app's build (Linux for this program's own
// reader); none for an unavailable build.
std::optional<std::pair<storage::AppPlatform, storage::AppBuild>> compatibility_build(const observation::AppBuild& build);
storage::CaptureSource compatibility_capture_source(observation::CaptureSource source);

// The capture environment one scan was made in: none for an unavailable result, a build the
// key cannot name, or a profile without a codec path.
std::optional<storage::CompatibilityKey> compatibility_key_for_scan(const observation::ProfileObservation& profile,
                                                                    const JournalScan& scan,
                                                                    const std::vector<std::uint8_t>& qualities);

}  // namespace quorvil::attribution
