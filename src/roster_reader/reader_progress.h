// The two records that travel inside the participant reader's replies: how far a scan has come
// (`WorkerProgress`, tagged by "stage") and a scan's diagnostic snapshot or why there is none
// (`DiagnosticCapture`, tagged by "state"), with their compact writers and strict readers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.h"
#include "core/json_tree.h"

namespace quorvil::roster_reader {

enum class ProgressStage : std::uint8_t {
  InitializingAccessibility,
  DiscoveringTeams,
  EnablingWebAccessibility,
  EnumeratingWindows,
  Window,
  NoCandidate,
  ReadingAppVersion,
  PackingReplay,
  WritingReply,
};
inline constexpr std::array<std::string_view, 9> kProgressStageNames = {
    "initializing_accessibility", "discovering_teams",   "enabling_web_accessibility",
    "enumerating_windows",        "window",              "no_candidate",
    "reading_app_version",        "packing_replay",      "writing_reply"};

enum class WindowPhase : std::uint8_t {
  OpeningRoot,
  SearchingCallMarker,
  SkippedWithoutCallMarker,
  CallMarkerSearchFailed,
  WalkingTree,
  FetchingWebDocument,
  ReadingCachedDocument,
  ParsingRoster,
};
inline constexpr std::array<std::string_view, 8> kWindowPhaseNames = {
    "opening_root", "searching_call_marker", "skipped_without_call_marker", "call_marker_search_failed",
    "walking_tree", "fetching_web_document", "reading_cached_document",     "parsing_roster"};

struct WindowProgress {
  std::uint64_t index = 0;  // from 1
  std::uint64_t total = 0;
  std::uint64_t rosters_found = 0;
  WindowPhase phase = WindowPhase::WalkingTree;
  bool operator==(const WindowProgress&) const = default;
};

struct NoCandidateCounts {
  std::uint64_t teams_processes = 0;
  std::uint64_t eligible_windows = 0;
  std::uint64_t marker_misses = 0;
  std::uint64_t marker_search_failures = 0;
  std::uint64_t parsed_without_roster = 0;
  bool operator==(const NoCandidateCounts&) const = default;
};

// A stage; the window and no_candidate stages carry their fields, the others none.
struct WorkerProgress {
  ProgressStage stage = ProgressStage::DiscoveringTeams;
  WindowProgress window;
  NoCandidateCounts counts;
  bool operator==(const WorkerProgress&) const = default;
};

struct DiagnosticSnapshot {
  std::string sha256;
  std::string zip_base64;
  bool operator==(const DiagnosticSnapshot&) const = default;
};
struct DiagnosticSkipped {
  std::string reason;
  bool operator==(const DiagnosticSkipped&) const = default;
};
struct DiagnosticUnavailable {
  std::string reason;
  bool operator==(const DiagnosticUnavailable&) const = default;
};
using DiagnosticCapture = std::variant<DiagnosticSnapshot, DiagnosticSkipped, DiagnosticUnavailable>;

// What the encoder puts in place of a diagnostic that would not fit in a frame.
inline constexpr std::string_view kTransportByteLimit = "transport_byte_limit";

// Compact JSON, the tag first, then the variant's keys in their order.
void write_worker_progress(const WorkerProgress& progress, std::string& out);
void write_diagnostic_capture(const DiagnosticCapture& diagnostic, std::string& out);

// "stage" once, anywhere, as a name or code 0 to 8; the stages without fields ignore other
// keys, the window and no_candidate stages take exactly theirs.
core::Result<WorkerProgress> read_worker_progress(const core::JsonNode& node);
// "state" once, anywhere, as a name or code 0 to 2, with exactly that state's keys.
core::Result<DiagnosticCapture> read_diagnostic_capture(const core::JsonNode& node);

}  // namespace quorvil::roster_reader
