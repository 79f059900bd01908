#include "storage/batch_attempt_record.h"

#include <fmt/format.h>

#include "storage/capture_recovery.h"
#include "storage/file_replace.h"

namespace quorvil::storage {
namespace {

core::Json unavailable_json(const std::string& reason) { return core::Json{{"kind", "unavailable"}, {"reason", reason}}; }

core::Json archive_evidence_to_json(const ArchiveEvidence& evidence) {
  if (evidence.capture) {
    return core::Json{{"kind", "captured_uncalibrated"}, {"capture", recorded_capture_to_json(*evidence.capture)}};
  }
  return unavailable_json(evidence.reason);
}

core::Json speaker_identity_json(const SpeakerIdentity& identity) {
  return core::Json{{"attemptId", identity.attempt_id}, {"providerSpeakerId", identity.provider_speaker_id}};
}

core::Status durable_write_status(const std::filesystem::path& path, const CaptureResult<void>& written) {
  if (written) return core::ok();
  const std::string detail = written.error().detail();
  return core::fail(fmt::format("Could not write {}: {}", path.string(), detail.empty() ? written.error().message() : detail));
}

}  // namespace

core::Json recorded_capture_to_json(const RecordedCapture& capture) {
  core::Json json = core::Json::object();
  json["accountId"] = capture.account_id;
  json["sessionId"] = capture.session_id;
  json["recordingGeneration"] = capture.recording_generation;
  json["captureRunId"] = capture.capture_run_id;
  return json;
}

core::Json archive_identity_to_json(const ArchiveIdentity& identity) {
  return core::Json{{"sampleRate", identity.sample_rate},
                    {"channels", identity.channels},
                    {"frames", identity.frames},
                    {"pcmSha256", identity.pcm_sha256}};
}

core::Json word_timing_to_json(const WordTiming& timing) {
  if (!timing.available) return unavailable_json(timing.reason);
  core::Json words = core::Json::array();
  for (const auto& word : timing.words) {
    words.push_back(core::Json{{"ordinal", word.ordinal},
                               {"identity", speaker_identity_json(word.identity)},
                               {"text", word.text},
                               {"start", word.start},
                               {"end", word.end}});
  }
  return core::Json{{"kind", "available"}, {"unit", timing.unit}, {"words", std::move(words)}};
}

core::Json attempt_state_to_json(const AttemptState& state) {
  switch (state.kind) {
    case AttemptState::Kind::Pending: return core::Json{{"kind", "pending"}};
    case AttemptState::Kind::NoAudio: return core::Json{{"kind", "no_audio"}};
    case AttemptState::Kind::Succeeded:
      return core::Json{{"kind", "succeeded"}, {"word_timing", word_timing_to_json(state.word_timing)}};
    case AttemptState::Kind::Failed: return core::Json{{"kind", "failed"}, {"failed_chunks", state.failed_chunks}};
  }
  return core::Json{{"kind", "pending"}};
}

core::Json batch_attempt_record_to_json(const BatchAttemptRecord& record) {
  core::Json json = core::Json::object();
  json["schemaVersion"] = record.schema_version;
  json["id"] = record.id;
  json["accountId"] = record.account_id ? core::Json(*record.account_id) : core::Json(nullptr);
  json["sessionId"] = record.session_id ? core::Json(*record.session_id) : core::Json(nullptr);
  json["flow"] = record.flow;
  json["archive"] = record.archive ? archive_identity_to_json(*record.archive) : core::Json(nullptr);
  json["clock"] = archive_evidence_to_json(record.clock);
  json["state"] = attempt_state_to_json(record.state);
  json["metadataPersisted"] = record.metadata_persisted;
  json["automaticEligible"] = record.automatic_eligible;
  return json;
}

std::filesystem::path batch_attempt_record_path(const std::filesystem::path& data_dir, std::string_view attempt_id) {
  return data_dir / "batch-attempts" / (std::string(attempt_id) + ".json");
}

core::Status write_batch_attempt_record(const std::filesystem::path& data_dir, const BatchAttemptRecord& record) {
  const auto path = batch_attempt_record_path(data_dir, record.id);
  if (auto ready = ensure_real_directory(path.parent_path()); !ready) return durable_write_status(path.parent_path(), ready);
  return durable_write_status(path, write_file_durable(path, core::to_pretty_json(batch_attempt_record_to_json(record))));
}

core::Status write_batch_attempt_pointer(const std::filesystem::path& session_dir, const BatchAttemptPointer& pointer) {
  const core::Json json{{"schemaVersion", pointer.schema_version},
                        {"attemptId", pointer.attempt_id},
                        {"automaticEligible", pointer.automatic_eligible}};
  const auto path = batch_attempt_pointer_path(session_dir);
  return durable_write_status(path, write_file_durable(path, core::to_pretty_json(json)));
}

}  // namespace quorvil::storage
