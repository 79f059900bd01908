// Who the meeting app showed speaking, on the archived audio's clock: the roster scans of a
// capture, normalised (one speaker per scan, or every unique name), paired into polls or taken
// singly, outside the observer's coverage gaps, and mapped through the capture's clock spans
// from observer microseconds onto microseconds of the archived PCM.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "attribution/archive_clock_evidence.h"
#include "attribution/fallback_reason.h"
#include "attribution/journal_evidence.h"
#include "attribution/work_budget.h"
#include "storage/speaker_assignments.h"

namespace quorvil::attribution {

inline constexpr std::uint64_t kMaximumScanUs = 2'000'000;
inline constexpr std::uint64_t kMaximumInterpollUs = 750'000;
inline constexpr std::uint64_t kMaximumMappingJumpUs = 250'000;

enum class TimelineMode : std::uint8_t { PairedPolls, MultiSpeakerScans, UnpairedSingleScans, AllScans };

struct RosterSpan {
  std::string name;
  std::string context;  // the compatibility identity of the scans behind it
  std::vector<std::uint64_t> ordinals;
  std::uint64_t start = 0;  // microseconds of archived audio, start < end
  std::uint64_t end = 0;
  bool operator==(const RosterSpan&) const = default;
};

struct RosterTimeline {
  std::vector<RosterSpan> spans;  // in the order of the mapping pass
  std::map<std::string, storage::CompatibilityKey> compatibility;
};

// A usable scan's listed names (roster order unless said otherwise) and its environment.
struct NormalisedScan {
  std::vector<std::string> names;
  std::uint32_t surface = 0;
  observation::TeamsLayout layout = observation::TeamsLayout::Gallery;
  observation::AppBuild build;
};

// The roster's names as checked (trimmed, and lower-cased), kept over the scans of one build:
// a meeting's scans repeat the same few names thousands of times.
class RosterNameCache {
 public:
  struct Checked {
    std::string name;
    std::string lower;
    std::size_t lower_id = 0;  // equal for names of equal lower case
  };
  // None for a name the speaker-name rule refuses; the entries stay where they are.
  const Checked* check(const std::string& raw);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::optional<Checked>, Hash, std::equal_to<>> m_checked;
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> m_lower_ids;
};

// The active speakers of a scan: none when the scan is unusable.
std::optional<NormalisedScan> active_scan_names(const JournalScan& scan, bool tolerant, bool skip_unnamed_self);
std::optional<NormalisedScan> active_scan_names(const JournalScan& scan, bool tolerant, bool skip_unnamed_self,
                                                RosterNameCache& names);
// The active participants whose name no one else in the roster holds (in all_scans: the one
// active member of each group sharing a name).
std::optional<NormalisedScan> unique_scan_names(const JournalScan& scan, TimelineMode mode);
std::optional<NormalisedScan> unique_scan_names(const JournalScan& scan, TimelineMode mode, RosterNameCache& names);
std::optional<std::string> single_speaker_of_scan(const JournalScan& scan, bool skip_unnamed_self, bool unique_names);
std::optional<std::string> single_speaker_of_scan(const JournalScan& scan, bool skip_unnamed_self, bool unique_names,
                                                  RosterNameCache& names);

// The compact JSON array [generation, epoch, surface, layout, build] whose bytes tell the
// capture environments of scans apart.
std::string serialize_compatibility_identity(std::uint32_t worker_generation, std::uint64_t epoch, std::uint32_t surface,
                                             observation::TeamsLayout layout, const observation::AppBuild& build);

// missing_observer without the observer's evidence, invalid_clock for a sample rate of 0,
// resolver_resource_limit once the budget is spent; an empty timeline for a microphone capture.
std::expected<RosterTimeline, FallbackReason> build_roster_timeline(const ArchiveClockEvidence& evidence, TimelineMode mode,
                                                                   bool skip_unnamed_self, bool unique_names);
std::expected<RosterTimeline, FallbackReason> build_roster_timeline(const ArchiveClockEvidence& evidence, TimelineMode mode,
                                                                   bool skip_unnamed_self, bool unique_names,
                                                                   WorkBudget& budget);

}  // namespace quorvil::attribution
