// A meeting's speaker decisions as the summary and every other reader of speaker names see
// them: who an identity is (unknown, named by the user, or named automatically) and, for an
// automatic name, the evidence and policy it rests on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/transcript_line.h"

namespace quorvil::storage {

// The rule an automatic name was made by, in its stored order.
enum class AssignmentBasis {
  Measured,
  TeamsSourceInferenceV1,
  TeamsSourceInferenceV2,
  TeamsSourceInferenceV3,
  TeamsBatchTimelineV1,
  TeamsBatchTimelineV2,
  TeamsBatchTimelineV3,
  TeamsBatchModelV1,
};

enum class AppPlatform { Macos, Windows };
enum class TeamsLayout { Gallery, Compact, Roster };
enum class CaptureSource { Microphone, System, Mix };
enum class ClockPath { Callback, Resampled, Mixed, Unavailable };

// The meeting app's build as the participant reader saw it.
struct AppBuild {
  enum class Kind { MacBundleVersion, WindowsFileVersion, Unavailable };
  Kind kind = Kind::Unavailable;
  std::optional<std::string> short_version;  // MacBundleVersion
  std::optional<std::string> bundle_version;  // MacBundleVersion
  std::array<std::uint16_t, 4> version{};     // WindowsFileVersion

  friend bool operator==(const AppBuild&, const AppBuild&) = default;
};

// The capture environment an automatic name holds for.
struct CompatibilityKey {
  AppPlatform platform = AppPlatform::Macos;
  AppBuild build;
  std::string adapter;
  TeamsLayout layout = TeamsLayout::Gallery;
  std::string selector_locale;
  CaptureSource capture_source = CaptureSource::Microphone;
  std::string codec_path;
  std::vector<ClockPath> clock_paths;

  friend bool operator==(const CompatibilityKey&, const CompatibilityKey&) = default;
};

struct SupportingWord {
  std::uint64_t word_ordinal = 0;
  std::vector<std::uint64_t> observation_ordinals;

  friend bool operator==(const SupportingWord&, const SupportingWord&) = default;
};

struct AutomaticAssignment {
  SpeakerIdentity identity;
  std::string name;
  std::string policy_id;
  std::string policy_digest;
  CompatibilityKey compatibility;
  std::vector<SupportingWord> supports;
  AssignmentBasis basis = AssignmentBasis::Measured;
  std::optional<std::string> vision_journal_sha256;

  friend bool operator==(const AutomaticAssignment&, const AutomaticAssignment&) = default;
};

// The capture and batch attempt an automatic name was derived from.
struct EvidenceBinding {
  std::string attempt_id;
  std::int64_t account_id = 0;
  std::string session_id;
  std::string capture_run_id;
  std::uint64_t recording_generation = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint64_t frames = 0;
  std::string pcm_sha256;
  std::string journal_sha256;
  std::string words_sha256;

  friend bool operator==(const EvidenceBinding&, const EvidenceBinding&) = default;
};

struct AutomaticProvenance {
  EvidenceBinding binding;
  AutomaticAssignment assignment;
  // Never stored: set for a decision made in this process, or once the meeting's speaker
  // history confirmed a stored one.
  bool evidence_verified = false;

  friend bool operator==(const AutomaticProvenance&, const AutomaticProvenance&) = default;
};

enum class DecisionKind { Unknown, Manual, Automatic };

struct SpeakerAssignment {
  SpeakerIdentity identity;
  DecisionKind kind = DecisionKind::Unknown;
  std::string name;                                // Manual and Automatic
  std::optional<AutomaticProvenance> provenance;  // Automatic

  friend bool operator==(const SpeakerAssignment&, const SpeakerAssignment&) = default;
};

}  // namespace quorvil::storage
