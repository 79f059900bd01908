// What was learnt about an online call while a meeting was recorded, and when: the entries of
// a capture run's observation journal (a reader profile, roster scans, gaps), the roster scan
// itself with its participants and the meeting app's build, their writers (the deterministic
// compact scan text the journal compares, and the journal's own sorted form) and the checks
// of a scan and of a label text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvil::observation {

enum class CaptureSource : std::uint8_t { System, Microphone, Mix };
enum class TeamsLayout : std::uint8_t { Gallery, Compact, Roster };
enum class ParticipantActivity : std::uint8_t { Active, Inactive, Unavailable };
enum class GapReason : std::uint8_t { Starting, Paused, EpochChanged, Stopping, WorkerUnavailable, ClockUnavailable };
enum class ScanUnavailableReason : std::uint8_t {
  PermissionRequired,
  NoCandidate,
  AmbiguousCandidates,
  UnsupportedLayout,
  IncompleteTree,
  NativeFailure,
  TimedOut,
  WorkerUnavailable,
};

inline constexpr std::array<std::string_view, 3> kCaptureSourceNames = {"system", "microphone", "mix"};
inline constexpr std::array<std::string_view, 3> kLayoutNames = {"gallery", "compact", "roster"};
inline constexpr std::array<std::string_view, 3> kActivityNames = {"active", "inactive", "unavailable"};
inline constexpr std::array<std::string_view, 6> kGapReasonNames = {
    "starting", "paused", "epoch_changed", "stopping", "worker_unavailable", "clock_unavailable"};
inline constexpr std::array<std::string_view, 8> kScanUnavailableNames = {
    "permission_required", "no_candidate",  "ambiguous_candidates", "unsupported_layout",
    "incomplete_tree",     "native_failure", "timed_out",            "worker_unavailable"};

// The meeting app's version as the reader saw it.
struct MacBundleVersion {
  std::optional<std::string> short_version;
  std::optional<std::string> bundle_version;
  bool operator==(const MacBundleVersion&) const = default;
};
struct WindowsFileVersion {
  std::array<std::uint16_t, 4> version{};
  bool operator==(const WindowsFileVersion&) const = default;
};
// The Linux participant reader's own build, checked like a mac build.
struct LinuxReaderVersion {
  std::optional<std::string> name;
  std::optional<std::string> version;
  bool operator==(const LinuxReaderVersion&) const = default;
};
struct BuildUnavailable {
  bool operator==(const BuildUnavailable&) const = default;
};
using AppBuild = std::variant<MacBundleVersion, WindowsFileVersion, BuildUnavailable, LinuxReaderVersion>;
inline constexpr std::array<std::string_view, 4> kBuildKinds = {"mac_bundle_version", "windows_file_version",
                                                                "unavailable", "linux_reader_version"};

struct Participant {
  std::optional<std::string> name;
  ParticipantActivity activity = ParticipantActivity::Unavailable;
  std::optional<bool> is_self;
  std::optional<bool> hand_raised;
  bool operator==(const Participant&) const = default;
};

struct CompleteScan {
  std::uint32_t surface = 0;
  TeamsLayout layout = TeamsLayout::Gallery;
  AppBuild build = BuildUnavailable{};
  std::vector<Participant> participants;
  std::vector<std::string> joined_names;
  bool operator==(const CompleteScan&) const = default;
};
struct UnavailableScan {
  ScanUnavailableReason reason = ScanUnavailableReason::NoCandidate;
  bool operator==(const UnavailableScan&) const = default;
};
using TeamsScan = std::variant<CompleteScan, UnavailableScan>;

struct ProfileObservation {
  std::string adapter;
  std::string selector_locale;
  CaptureSource capture_source = CaptureSource::System;
  bool qualified = false;
  std::optional<std::string> codec_path;
  bool operator==(const ProfileObservation&) const = default;
};
struct ScanObservation {
  std::uint32_t worker_generation = 0;
  std::uint64_t epoch = 0;
  std::uint64_t start = 0;  // microseconds since the capture origin
  std::uint64_t end = 0;
  TeamsScan result;
  bool operator==(const ScanObservation&) const = default;
};
struct GapObservation {
  std::uint32_t worker_generation = 0;
  std::optional<std::uint64_t> at;
  GapReason reason = GapReason::Starting;
  bool operator==(const GapObservation&) const = default;
};
using ObservationRecord = std::variant<ProfileObservation, ScanObservation, GapObservation>;

// Compact JSON, keys "status", "surface", "layout", "build", "participants", "joinedNames"
// (left out when empty); participants with all four keys, absent values as null. Equal scans
// give equal bytes.
void write_teams_scan(const TeamsScan& scan, std::string& out);
std::string teams_scan_text(const TeamsScan& scan);

// The journal's form: every object with its keys in ascending byte order (a std::map),
// "at" and "codec_path" null when absent, "joinedNames" only when not empty.
nlohmann::json teams_scan_json(const TeamsScan& scan);
// A build with "kind" first, then its texts in declared order (absent ones null).
nlohmann::ordered_json app_build_json(const AppBuild& build);
nlohmann::json observation_record_json(const ObservationRecord& record);

// Not blank after trimming Unicode white space, at most `limit` characters (counted on the
// untrimmed text), and no character below U+0020 or from U+007F to U+009F.
bool is_valid_label_text(std::string_view text, std::size_t limit);

// An unavailable scan is valid; a complete one needs a surface, 1 to 256 participants with
// valid names where present, at most 256 valid joined names, and a mac or Linux reader build
// with at least one valid version text.
bool validate_scan_result(const TeamsScan& scan);
inline bool validate_teams_scan(const TeamsScan& scan) { return validate_scan_result(scan); }

}  // namespace quorvil::observation
