/*
 * Collects what a meeting's own folder adds to a report: processing and visual diagnostics, and
 * speaker assessments. Each diagnostics folder is read across its rotated files, while an
 * assessment file is reduced to counts and a few checked values by assessment_event. Each
 * collector gathers its events first and ends in a single push_evidence call, so the limit per
 * source covers all its files together. The sources share one Evidence, its byte limit and its
 * `limited` flag.
 */
#include "issue_reports/meeting_report_evidence.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/text.h"
#include "diagnostics/diagnostic_uuid.h"
#include "diagnostics/diagnostics_log.h"
#include "issue_reports/bounded_files.h"
#include "issue_reports/newest_diagnostics.h"

namespace quorvil::issue_reports {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAssessmentPrefix = "speaker-assessment-";
constexpr std::string_view kAssessmentSuffix = ".json";
constexpr std::array<std::string_view, 3> kOutcomes = {"qualified", "inferred", "abstain"};

// The diagnostics files of one folder, the oldest rotation first.
std::vector<std::string> rotation_names() {
  std::vector<std::string> names;
  const std::string base(diagnostics::kDiagnosticsFileName);
  const std::string stem = base.substr(0, base.rfind('.'));
  // Counts down because a higher number is an older file; the current file, which has no number,
  // is added last.
  for (int n = diagnostics::kDiagnosticsArchiveCount; n >= 1; --n) {
    names.push_back(stem + "." + std::to_string(n) + ".jsonl");
  }
  names.push_back(base);
  return names;
}

void collect_diagnostics_folder(const fs::path& folder, EvidenceSource source, Evidence& evidence) {
  const auto names = rotation_names();
  NewestDiagnostics newest(source, names.size());
  for (const auto& name : names) {
    const fs::path path = folder / name;
    auto read = read_tail_lines(path, [&](std::string_view line) { newest.add(line); });
    std::error_code ec;
    if (!read) {
      // A missing file is normal, as there may have been fewer rotations than names. Only a file
      // that exists and still cannot be used means lost evidence.
      if (fs::exists(path, ec)) evidence.limited = true;
      continue;
    }
    if (read->truncated) evidence.limited = true;
  }
  push_evidence(evidence, newest.take());
}

std::int64_t file_time_ms(fs::file_time_type time) {
  // The epoch of the file clock is left to the implementation, so the time is converted to the
  // system clock before it is counted in milliseconds since 1970.
  const auto system = std::chrono::file_clock::to_sys(time);
  return std::chrono::floor<std::chrono::milliseconds>(system.time_since_epoch()).count();
}

struct Candidate {
  std::int64_t modified_ms = 0;
  fs::path path;
};

void collect_assessments(const fs::path& folder, Evidence& evidence) {
  if (!is_canonical_path(folder)) return;
  std::vector<Candidate> candidates;
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) return;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    const bool named = name.starts_with(kAssessmentPrefix) && name.ends_with(kAssessmentSuffix);
    if (!named || !core::is_valid_utf8(name)) continue;
    std::error_code time_error;
    const auto modified = entry.last_write_time(time_error);
    // A file whose time cannot be read, for instance because it was deleted after the listing, is
    // left out.
    if (time_error) continue;
    candidates.push_back({file_time_ms(modified), entry.path()});
  }
  // A directory is listed in no particular order, so files with the same time are ordered by path.
  // That makes the choice of the newest files repeatable.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.modified_ms != b.modified_ms ? a.modified_ms < b.modified_ms : a.path < b.path;
  });
  if (candidates.size() > kMaxAssessmentFiles) evidence.limited = true;
  std::vector<EvidenceEvent> batch;
  for (std::size_t taken = 0; taken < kMaxAssessmentFiles && taken < candidates.size(); ++taken) {
    // Counts back from the end of the sorted list, so the newest file comes first. `taken` counts
    // files and not events: one that yields no event still uses up a place.
    const auto& candidate = candidates[candidates.size() - 1 - taken];
    auto value = read_json_file_bounded(candidate.path);
    if (!value) continue;
    if (auto event = assessment_event(*value, candidate.modified_ms)) batch.push_back(std::move(*event));
  }
  push_evidence(evidence, std::move(batch));
}


}  // namespace

std::optional<EvidenceEvent> assessment_event(const core::Json& value, std::int64_t modified_ms) {
  const auto* groups = json_member(value, "groups");
  if (!groups || !groups->is_array()) return std::nullopt;
  std::int64_t resolved = 0;
  // An entry that is not an object or has another kind counts as unresolved: 5 groups of which 2
  // are "resolved" give 5, 2 and 3.
  for (const auto& group : *groups) {
    const auto* kind = json_member(group, "kind");
    if (kind && kind->is_string() && kind->get_ref<const std::string&>() == "resolved") ++resolved;
  }
  const auto count = static_cast<std::int64_t>(groups->size());
  // The map puts the keys in byte order, as EvidenceEvent expects of its details, whatever the
  // order in which they are added below.
  std::map<std::string, core::Json> details{
      {"groups", count}, {"resolved", resolved}, {"unresolved", count - resolved}};
  // The sign is tested only for a number held as signed, so 0 is kept and -1 is dropped without
  // affecting the rest.
  if (const auto* omitted = json_member(value, "omittedGroups");
      omitted && omitted->is_number_integer() && (omitted->is_number_unsigned() || omitted->get<std::int64_t>() >= 0)) {
    details["omittedGroups"] = *omitted;
  }
  if (const auto* outcome = json_member(value, "outcome")) {
    const auto* kind = json_member(*outcome, "kind");
    if (kind && kind->is_string() &&
        std::find(kOutcomes.begin(), kOutcomes.end(), kind->get_ref<const std::string&>()) != kOutcomes.end()) {
      // Only one of the three known outcomes is copied; another text leaves the key out.
      details["outcome"] = *kind;
    }
  }
  if (const auto* binding = json_member(value, "binding")) {
    const auto* attempt = json_member(*binding, "attemptId");
    if (attempt && attempt->is_string()) {
      // The id is written in the canonical form the function returns, and a string it does not
      // accept is left out.
      auto canonical = diagnostics::canonical_uuid_any_form(attempt->get_ref<const std::string&>());
      if (canonical) details["attemptId"] = *canonical;
    }
  }
  core::Json out = core::Json::object();
  for (auto& [key, entry] : details) out[key] = std::move(entry);
  // The event takes the file's modification time as its own, since no time is read from the JSON.
  return EvidenceEvent{EvidenceSource::Speakers, "speaker_assessment", modified_ms, std::move(out)};
}

// The events are added source by source, so the list as a whole is in time order only after
// sort_evidence.
void collect_meeting_diagnostics(const fs::path& folder, Evidence& evidence) {
  collect_diagnostics_folder(folder / "data" / "processing-timing", EvidenceSource::Processing, evidence);
  collect_diagnostics_folder(folder / "data" / "visual-context", EvidenceSource::Visual, evidence);
  collect_assessments(folder / "data" / "batch-attempts", evidence);
}

}  // namespace quorvil::issue_reports
