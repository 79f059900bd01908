#include "roster_reader/reader_progress.h"

#include <fmt/format.h>

#include "core/json_string_bytes.h"
#include "observation/strict_fields.h"

namespace quorvil::roster_reader {
namespace {

using core::JsonNode;

constexpr std::array<std::string_view, 4> kWindowKeys = {"index", "total", "rosters_found", "phase"};
constexpr std::array<std::string_view, 5> kNoCandidateKeys = {"teams_processes", "eligible_windows", "marker_misses",
                                                              "marker_search_failures", "parsed_without_roster"};
constexpr std::array<std::string_view, 3> kDiagnosticStates = {"snapshot", "skipped", "unavailable"};
constexpr std::array<std::string_view, 2> kSnapshotKeys = {"sha256", "zip_base64"};
constexpr std::array<std::string_view, 1> kReasonKeys = {"reason"};

void append_key(std::string& out, std::string_view key) {
  out += ',';
  core::append_json_string(out, key);
  out += ':';
}

void append_tag(std::string& out, std::string_view key, std::string_view value) {
  out += '{';
  core::append_json_string(out, key);
  out += ':';
  core::append_json_string(out, value);
}

core::Result<WindowProgress> read_window(const observation::Tagged& tagged) {
  auto f = QV_TRY(observation::fields_of(tagged.rest, tagged.rest.elements, tagged.from_array,
                                         "struct variant WorkerProgress::Window", kWindowKeys, 4));
  WindowProgress out;
  out.index = QV_TRY(core::node_u64(*f[0]));
  out.total = QV_TRY(core::node_u64(*f[1]));
  out.rosters_found = QV_TRY(core::node_u64(*f[2]));
  out.phase = static_cast<WindowPhase>(QV_TRY(observation::enum_word(*f[3], kWindowPhaseNames)));
  return out;
}

core::Result<NoCandidateCounts> read_counts(const observation::Tagged& tagged) {
  auto f = QV_TRY(observation::fields_of(tagged.rest, tagged.rest.elements, tagged.from_array,
                                         "struct variant WorkerProgress::NoCandidate", kNoCandidateKeys, 5));
  NoCandidateCounts out;
  out.teams_processes = QV_TRY(core::node_u64(*f[0]));
  out.eligible_windows = QV_TRY(core::node_u64(*f[1]));
  out.marker_misses = QV_TRY(core::node_u64(*f[2]));
  out.marker_search_failures = QV_TRY(core::node_u64(*f[3]));
  out.parsed_without_roster = QV_TRY(core::node_u64(*f[4]));
  return out;
}

}  // namespace

void write_worker_progress(const WorkerProgress& progress, std::string& out) {
  append_tag(out, "stage", kProgressStageNames[static_cast<std::size_t>(progress.stage)]);
  if (progress.stage == ProgressStage::Window) {
    const auto& w = progress.window;
    out += fmt::format(R"(,"index":{},"total":{},"rosters_found":{})", w.index, w.total, w.rosters_found);
    append_key(out, "phase");
    core::append_json_string(out, kWindowPhaseNames[static_cast<std::size_t>(w.phase)]);
  } else if (progress.stage == ProgressStage::NoCandidate) {
    const auto& c = progress.counts;
    out += fmt::format(
        R"(,"teams_processes":{},"eligible_windows":{},"marker_misses":{},"marker_search_failures":{},"parsed_without_roster":{})",
        c.teams_processes, c.eligible_windows, c.marker_misses, c.marker_search_failures, c.parsed_without_roster);
  }
  out += '}';
}

void write_diagnostic_capture(const DiagnosticCapture& diagnostic, std::string& out) {
  append_tag(out, "state", kDiagnosticStates[diagnostic.index()]);
  if (const auto* snapshot = std::get_if<DiagnosticSnapshot>(&diagnostic)) {
    append_key(out, "sha256");
    core::append_json_string(out, snapshot->sha256);
    append_key(out, "zip_base64");
    core::append_json_string(out, snapshot->zip_base64);
  } else {
    append_key(out, "reason");
    const auto* skipped = std::get_if<DiagnosticSkipped>(&diagnostic);
    core::append_json_string(out, skipped ? skipped->reason : std::get<DiagnosticUnavailable>(diagnostic).reason);
  }
  out += '}';
}

core::Result<WorkerProgress> read_worker_progress(const JsonNode& node) {
  auto tagged = QV_TRY(observation::split_tag(node, "stage", "WorkerProgress", kProgressStageNames));
  WorkerProgress out;
  out.stage = static_cast<ProgressStage>(tagged.variant);
  if (out.stage == ProgressStage::Window) out.window = QV_TRY(read_window(tagged));
  if (out.stage == ProgressStage::NoCandidate) out.counts = QV_TRY(read_counts(tagged));
  return out;
}

core::Result<DiagnosticCapture> read_diagnostic_capture(const JsonNode& node) {
  auto tagged = QV_TRY(observation::split_tag(node, "state", "DiagnosticCapture", kDiagnosticStates));
  const auto& rest = tagged.rest;
  if (tagged.variant == 0) {
    auto f = QV_TRY(observation::fields_of(rest, rest.elements, tagged.from_array,
                                           "struct variant DiagnosticCapture::Snapshot", kSnapshotKeys, 2));
    return DiagnosticCapture(DiagnosticSnapshot{QV_TRY(core::node_string(*f[0])), QV_TRY(core::node_string(*f[1]))});
  }
  const std::string what = fmt::format("struct variant DiagnosticCapture::{}", tagged.variant == 1 ? "Skipped" : "Unavailable");
  auto f = QV_TRY(observation::fields_of(rest, rest.elements, tagged.from_array, what, kReasonKeys, 1));
  auto reason = QV_TRY(core::node_string(*f[0]));
  if (tagged.variant == 1) return DiagnosticCapture(DiagnosticSkipped{std::move(reason)});
  return DiagnosticCapture(DiagnosticUnavailable{std::move(reason)});
}

}  // namespace quorvil::roster_reader
