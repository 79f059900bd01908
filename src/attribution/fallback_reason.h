// Why a batch attempt's speaker evidence is unavailable, or why the attribution engine falls
// back: one-byte codes in their stored order, each with its snake_case name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvil::attribution {

enum class FallbackReason : std::uint8_t {
  MissingArchive,
  MissingClock,
  InvalidClock,
  IncompleteClock,
  IdentityMismatch,
  ArchiveMismatch,
  MissingWords,
  InvalidWords,
  WordOutsideArchive,
  MetadataUnavailable,
  JournalUnavailable,
  InvalidJournal,
  JournalLimit,
  MissingObserver,
  IncompleteObserver,
  MissingCompatibilityIdentity,
  UncalibratedClock,
  NoQualifiedPolicy,
  MissingFrameCoverage,
  UnqualifiedMapping,
  UnsupportedCaptureSource,
  OverlappingWords,
  UnknownRoster,
  DuplicateNames,
  NoActivity,
  SimultaneousActivity,
  SelfSpeech,
  HandAmbiguity,
  StaleObservation,
  SurfaceChanged,
  ConflictingNames,
  CompetingGroups,
  InsufficientTurns,
  InsufficientSupport,
  ResolverResourceLimit,
  InferredSourceAmbiguous,
  InferredSourceConflict,
  InferredTimingUnavailable,
};

inline constexpr std::array<std::string_view, 38> kFallbackReasonNames = {
    "missing_archive",
    "missing_clock",
    "invalid_clock",
    "incomplete_clock",
    "identity_mismatch",
    "archive_mismatch",
    "missing_words",
    "invalid_words",
    "word_outside_archive",
    "metadata_unavailable",
    "journal_unavailable",
    "invalid_journal",
    "journal_limit",
    "missing_observer",
    "incomplete_observer",
    "missing_compatibility_identity",
    "uncalibrated_clock",
    "no_qualified_policy",
    "missing_frame_coverage",
    "unqualified_mapping",
    "unsupported_capture_source",
    "overlapping_words",
    "unknown_roster",
    "duplicate_names",
    "no_activity",
    "simultaneous_activity",
    "self_speech",
    "hand_ambiguity",
    "stale_observation",
    "surface_changed",
    "conflicting_names",
    "competing_groups",
    "insufficient_turns",
    "insufficient_support",
    "resolver_resource_limit",
    "inferred_source_ambiguous",
    "inferred_source_conflict",
    "inferred_timing_unavailable",
};

constexpr std::string_view fallback_reason_name(FallbackReason reason) {
  return kFallbackReasonNames[static_cast<std::size_t>(reason)];
}

constexpr std::optional<FallbackReason> fallback_reason_named(std::string_view name) {
  for (std::size_t i = 0; i < kFallbackReasonNames.size(); ++i) {
    if (kFallbackReasonNames[i] == name) return static_cast<FallbackReason>(i);
  }
  return std::nullopt;
}

// The reason code of a word timing or clock that was unavailable at the attempt (its stored
// reason text); an unknown text is "invalid_words".
FallbackReason translate_attempt_reason(std::string_view reason);

}  // namespace quorvil::attribution
