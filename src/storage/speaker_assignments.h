// A meeting's speaker decisions as the summary and every other reader of speaker names see
// them: who an identity is (unknown, named by the user, or named automatically) and, for an
// automatic name, the evidence and policy it rests on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_write.h"
#include "core/record.h"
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

// The stored names of the provenance's enumerations, each in the order of its enumerators: the
// stored readers take a name's position for its value.
constexpr auto json_variants(AssignmentBasis) {
  return core::variants<AssignmentBasis>("AssignmentBasis",
                                         {{AssignmentBasis::Measured, "measured"},
                                          {AssignmentBasis::TeamsSourceInferenceV1, "teams_source_inference_v1"},
                                          {AssignmentBasis::TeamsSourceInferenceV2, "teams_source_inference_v2"},
                                          {AssignmentBasis::TeamsSourceInferenceV3, "teams_source_inference_v3"},
                                          {AssignmentBasis::TeamsBatchTimelineV1, "teams_batch_timeline_v1"},
                                          {AssignmentBasis::TeamsBatchTimelineV2, "teams_batch_timeline_v2"},
                                          {AssignmentBasis::TeamsBatchTimelineV3, "teams_batch_timeline_v3"},
                                          {AssignmentBasis::TeamsBatchModelV1, "teams_batch_model_v1"}});
}

// Linux (the Linux participant reader) follows the other platforms.
enum class AppPlatform { Macos, Windows, Linux };
enum class TeamsLayout { Gallery, Compact, Roster };
enum class CaptureSource { Microphone, System, Mix };
enum class ClockPath { Callback, Resampled, Mixed, Unavailable };

constexpr auto json_variants(AppPlatform) {
  return core::variants<AppPlatform>(
      "AppPlatform",
      {{AppPlatform::Macos, "macos"}, {AppPlatform::Windows, "windows"}, {AppPlatform::Linux, "linux"}});
}
constexpr auto json_variants(TeamsLayout) {
  return core::variants<TeamsLayout>(
      "TeamsLayout", {{TeamsLayout::Gallery, "gallery"}, {TeamsLayout::Compact, "compact"}, {TeamsLayout::Roster, "roster"}});
}
constexpr auto json_variants(CaptureSource) {
  return core::variants<CaptureSource>(
      "CaptureSource",
      {{CaptureSource::Microphone, "microphone"}, {CaptureSource::System, "system"}, {CaptureSource::Mix, "mix"}});
}
constexpr auto json_variants(ClockPath) {
  return core::variants<ClockPath>("ClockPath", {{ClockPath::Callback, "callback"},
                                                 {ClockPath::Resampled, "resampled"},
                                                 {ClockPath::Mixed, "mixed"},
                                                 {ClockPath::Unavailable, "unavailable"}});
}

// The meeting app's build as the participant reader saw it.
struct AppBuild {
  enum class Kind { MacBundleVersion, WindowsFileVersion, Unavailable, LinuxReaderVersion };
  Kind kind = Kind::Unavailable;
  std::optional<std::string> short_version;   // MacBundleVersion
  std::optional<std::string> bundle_version;  // MacBundleVersion
  std::array<std::uint16_t, 4> version{};     // WindowsFileVersion
  std::optional<std::string> reader_name = std::nullopt;     // LinuxReaderVersion: the reader's name
  std::optional<std::string> reader_version = std::nullopt;  // LinuxReaderVersion: its version

  friend bool operator==(const AppBuild&, const AppBuild&) = default;
};

constexpr auto json_variants(AppBuild::Kind) {
  return core::variants<AppBuild::Kind>("AppBuildKind", {{AppBuild::Kind::MacBundleVersion, "mac_bundle_version"},
                                                         {AppBuild::Kind::WindowsFileVersion, "windows_file_version"},
                                                         {AppBuild::Kind::Unavailable, "unavailable"},
                                                         {AppBuild::Kind::LinuxReaderVersion, "linux_reader_version"}});
}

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
  static constexpr auto fields() {
    return core::record<CompatibilityKey>(
        "CompatibilityKey", core::field("platform", &CompatibilityKey::platform),
        core::field("build", &CompatibilityKey::build), core::field("adapter", &CompatibilityKey::adapter),
        core::field("layout", &CompatibilityKey::layout), core::field("selectorLocale", &CompatibilityKey::selector_locale),
        core::field("captureSource", &CompatibilityKey::capture_source),
        core::field("codecPath", &CompatibilityKey::codec_path), core::field("clockPaths", &CompatibilityKey::clock_paths));
  }
};

struct SupportingWord {
  std::uint64_t word_ordinal = 0;
  std::vector<std::uint64_t> observation_ordinals;

  friend bool operator==(const SupportingWord&, const SupportingWord&) = default;
  static constexpr auto fields() {
    return core::record<SupportingWord>("SupportingWord", core::field("wordOrdinal", &SupportingWord::word_ordinal),
                                        core::field("observationOrdinals", &SupportingWord::observation_ordinals));
  }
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
  static constexpr auto fields() {
    return core::record<AutomaticAssignment>(
        "AutomaticAssignment", core::field("identity", &AutomaticAssignment::identity),
        core::field("name", &AutomaticAssignment::name), core::field("policyId", &AutomaticAssignment::policy_id),
        core::field("policyDigest", &AutomaticAssignment::policy_digest),
        core::field("compatibility", &AutomaticAssignment::compatibility),
        core::field("supports", &AutomaticAssignment::supports), core::field("basis", &AutomaticAssignment::basis),
        core::field("visionJournalSha256", &AutomaticAssignment::vision_journal_sha256).omit_when_none());
  }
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
  static constexpr auto fields() {
    return core::record<EvidenceBinding>(
        "EvidenceBinding", core::field("attemptId", &EvidenceBinding::attempt_id),
        core::field("accountId", &EvidenceBinding::account_id), core::field("sessionId", &EvidenceBinding::session_id),
        core::field("captureRunId", &EvidenceBinding::capture_run_id),
        core::field("recordingGeneration", &EvidenceBinding::recording_generation),
        core::field("sampleRate", &EvidenceBinding::sample_rate), core::field("channels", &EvidenceBinding::channels),
        core::field("frames", &EvidenceBinding::frames), core::field("pcmSha256", &EvidenceBinding::pcm_sha256),
        core::field("journalSha256", &EvidenceBinding::journal_sha256),
        core::field("wordsSha256", &EvidenceBinding::words_sha256));
  }
};

struct AutomaticProvenance {
  EvidenceBinding binding;
  AutomaticAssignment assignment;
  // Never stored: set for a decision made in this process, or once the meeting's speaker
  // history confirmed a stored one.
  bool evidence_verified = false;

  friend bool operator==(const AutomaticProvenance&, const AutomaticProvenance&) = default;
  static constexpr auto fields() {
    return core::record<AutomaticProvenance>("AutomaticProvenance",
                                             core::field("binding", &AutomaticProvenance::binding),
                                             core::field("assignment", &AutomaticProvenance::assignment));
  }
};

enum class DecisionKind { Unknown, Manual, Automatic };

struct SpeakerAssignment {
  SpeakerIdentity identity;
  DecisionKind kind = DecisionKind::Unknown;
  std::string name;                                // Manual and Automatic
  std::optional<AutomaticProvenance> provenance;  // Automatic

  friend bool operator==(const SpeakerAssignment&, const SpeakerAssignment&) = default;
};

// A meeting's speaker names, "data/speaker_names.json": one assignment per decided speaker
// identity and the revision that every change of the file raises by one.
struct SpeakerNames {
  std::uint32_t schema_version = 1;
  std::uint64_t revision = 0;
  std::vector<SpeakerAssignment> assignments;

  friend bool operator==(const SpeakerNames&, const SpeakerNames&) = default;
};

}  // namespace quorvil::storage

namespace quorvil::core {

// An internally tagged build: "kind", then the members of that kind.
template <>
struct JsonWrite<storage::AppBuild> {
  static Json write(const storage::AppBuild& build);
};

}  // namespace quorvil::core
