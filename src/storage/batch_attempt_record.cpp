#include "storage/batch_attempt_record.h"

#include <fmt/format.h>

#include "storage/capture_recovery.h"
#include "storage/file_replace.h"

namespace quorvil::storage {
namespace {

core::Json unavailable_json(const std::string& reason) { return core::Json{{"kind", "unavailable"}, {"reason", reason}}; }

core::Status durable_write_status(const std::filesystem::path& path, const CaptureResult<void>& written) {
  if (written) return core::ok();
  const std::string detail = written.error().detail();
  return core::fail(fmt::format("Could not write {}: {}", path.string(), detail.empty() ? written.error().message() : detail));
}

}  // namespace

core::Json batch_attempt_record_to_json(const BatchAttemptRecord& record) { return core::to_json_value(record); }

std::filesystem::path batch_attempt_record_path(const std::filesystem::path& data_dir, std::string_view attempt_id) {
  return data_dir / "batch-attempts" / (std::string(attempt_id) + ".json");
}

core::Status write_batch_attempt_record(const std::filesystem::path& data_dir, const BatchAttemptRecord& record) {
  const auto path = batch_attempt_record_path(data_dir, record.id);
  if (auto ready = ensure_real_directory(path.parent_path()); !ready) return durable_write_status(path.parent_path(), ready);
  return durable_write_status(path, write_file_durable(path, core::to_pretty_json(batch_attempt_record_to_json(record))));
}

core::Status write_batch_attempt_pointer(const std::filesystem::path& session_dir, const BatchAttemptPointer& pointer) {
  const auto path = batch_attempt_pointer_path(session_dir);
  return durable_write_status(path, write_file_durable(path, core::to_pretty_json(core::to_json_value(pointer))));
}

}  // namespace quorvil::storage

namespace quorvil::core {

Json JsonWrite<storage::ArchiveEvidence>::write(const storage::ArchiveEvidence& evidence) {
  if (evidence.capture) return Json{{"kind", "captured_uncalibrated"}, {"capture", to_json_value(*evidence.capture)}};
  return storage::unavailable_json(evidence.reason);
}

Json JsonWrite<storage::WordTiming>::write(const storage::WordTiming& timing) {
  if (!timing.available) return storage::unavailable_json(timing.reason);
  return Json{{"kind", "available"}, {"unit", timing.unit}, {"words", to_json_value(timing.words)}};
}

Json JsonWrite<storage::AttemptState>::write(const storage::AttemptState& state) {
  using Kind = storage::AttemptState::Kind;
  switch (state.kind) {
    case Kind::Pending: return Json{{"kind", "pending"}};
    case Kind::NoAudio: return Json{{"kind", "no_audio"}};
    case Kind::Succeeded: return Json{{"kind", "succeeded"}, {"word_timing", to_json_value(state.word_timing)}};
    case Kind::Failed: return Json{{"kind", "failed"}, {"failed_chunks", state.failed_chunks}};
  }
  return Json{{"kind", "pending"}};
}

}  // namespace quorvil::core
