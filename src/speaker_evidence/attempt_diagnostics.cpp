/*
 * Builds the diagnostics of one attempt as a JSON text in memory and writes it in one step to a
 * path made from the data folder and the attempt id. An id of "a1" gives
 * "batch-attempts/a1-diagnostics.json".
 */
#include "speaker_evidence/attempt_diagnostics.h"

#include "attribution/source_report_json.h"
#include "core/json.h"
#include "storage/file_replace.h"

namespace quorvil::speaker_evidence {

std::filesystem::path batch_attempt_diagnostics_path(const std::filesystem::path& data_dir, std::string_view attempt_id) {
  return data_dir / "batch-attempts" / (std::string(attempt_id) + "-diagnostics.json");
}

std::string batch_attempt_diagnostics_json(std::string_view attempt_id, const attribution::ArchiveClockEvidence& evidence) {
  using core::Json;
  Json reasons = Json::array();
  for (auto reason : evidence.reasons) reasons.push_back(attribution::fallback_reason_name(reason));
  // Stays null unless the evidence is bound, so that a reader can tell "nothing was counted" from
  // a bound attempt whose counts are zero.
  Json counts = nullptr;
  if (evidence.bound()) {
    counts = Json::object();
    counts["spans"] = evidence.counts.spans;
    counts["words"] = evidence.counts.words;
    counts["completeScans"] = evidence.counts.complete_scans;
    counts["unavailableScans"] = evidence.counts.unavailable_scans;
    counts["coverageGaps"] = evidence.counts.gaps;
  }
  Json outcome = Json::object();
  outcome["bound"] = evidence.bound();
  outcome["reasons"] = std::move(reasons);
  outcome["counts"] = std::move(counts);
  Json out = Json::object();
  out["schemaVersion"] = 1;
  out["attemptId"] = attempt_id;
  out["speakerEvidence"] = std::move(outcome);
  // Depends on the report alone, not on the binding: an unbound attempt that has a report still
  // gets it written out.
  out["sourceDiagnostics"] = evidence.report ? attribution::source_signal_report_json(*evidence.report) : Json(nullptr);
  return core::to_lenient_json(out);
}

core::Status write_batch_attempt_diagnostics(const std::filesystem::path& data_dir, std::string_view attempt_id,
                                             const attribution::ArchiveClockEvidence& evidence) {
  auto written = storage::write_file_atomic(batch_attempt_diagnostics_path(data_dir, attempt_id),
                                            batch_attempt_diagnostics_json(attempt_id, evidence));
  // Only the message of the storage error is passed on; callers cannot tell kinds of failure
  // apart.
  if (!written) return core::fail(written.error().message());
  return {};
}

}  // namespace quorvil::speaker_evidence
