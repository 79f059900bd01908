// Which input each batch word came from (the microphone or the system output) and, where the
// roster was observed around it, which participant: decided only where the digital evidence
// is exact, every other word left with the reason it stopped at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "attribution/journal_evidence.h"
#include "storage/transcript_line.h"

namespace quorvil::attribution {

struct WordRecord {
  storage::SpeakerIdentity identity;
  std::uint64_t ordinal = 0;
  std::uint64_t start = 0;  // microseconds of archived audio
  std::uint64_t end = 0;
  bool operator==(const WordRecord&) const = default;
};

enum class SourceInput { Microphone, System };

struct ObservationContext {
  std::uint32_t worker = 0;
  std::uint64_t epoch = 0;
  std::uint32_t surface = 0;
  observation::TeamsLayout layout = observation::TeamsLayout::Gallery;
  observation::AppBuild build;
  bool operator==(const ObservationContext&) const = default;
};

struct SupportWindow {
  std::uint64_t archive_first_frame = 0;
  bool aec_active = false;
  observation::FactsWindow facts;
  bool operator==(const SupportWindow&) const = default;
};

struct WordSupport {
  std::uint64_t word_ordinal = 0;
  std::uint64_t first_frame = 0;
  std::uint64_t end_frame = 0;
  std::optional<SourceInput> input;
  std::optional<std::string> name;
  std::vector<std::uint64_t> observation_ordinals;
  std::optional<std::string> reason;
  std::optional<ObservationContext> observation_context;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> capture_ticks;
  std::vector<SupportWindow> windows;
  std::uint64_t omitted_windows = 0;
  bool operator==(const WordSupport&) const = default;
};

struct SourceGroup {
  storage::SpeakerIdentity identity;
  std::optional<std::string> name;
  std::vector<std::string> reasons;
  std::vector<WordSupport> supports;
  std::uint64_t omitted_supports = 0;
  std::optional<bool> system_source;  // for a resolved group
  bool operator==(const SourceGroup&) const = default;
};

inline constexpr std::string_view kSignalInterpretation = "exact_digital_exclusivity_is_not_vad_or_person_identity";

struct SourceSignalReport {
  std::uint32_t version = 1;
  bool diagnostic_only = true;
  std::string clock_calibration = "uncalibrated";
  std::string signal_interpretation = std::string(kSignalInterpretation);
  std::vector<SourceGroup> groups;
  std::uint64_t omitted_groups = 0;
  bool operator==(const SourceSignalReport&) const = default;
};

inline constexpr std::uint64_t kAttributionBudget = 1000000;
inline constexpr std::size_t kReportGroupLimit = 128;

// Pure computation over the words (in word-timing order) and the journal's evidence; never
// fails. `budget` is the work budget of the call (tests give a smaller one).
SourceSignalReport attribute_word_sources(std::uint32_t sample_rate, const std::vector<WordRecord>& words,
                                          const JournalEvidence& journal, std::uint64_t budget = kAttributionBudget);

}  // namespace quorvil::attribution
