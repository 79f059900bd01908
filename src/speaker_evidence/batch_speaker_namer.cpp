/*
 * Copies the parts of an attempt record that a namer works from into a request, and offers a namer
 * that yields nothing.
 */
#include "speaker_evidence/batch_speaker_namer.h"

#include <utility>

namespace quorvil::speaker_evidence {

BatchNamingRequest batch_naming_request(const storage::BatchAttemptRecord& record, std::filesystem::path session_dir) {
  BatchNamingRequest request;
  request.attempt_id = record.id;
  request.account_id = record.account_id;
  request.session_id = record.session_id;
  request.clock = record.clock;
  request.state = record.state;
  request.flow = record.flow;
  request.archive = record.archive;
  request.session_dir = std::move(session_dir);
  // All three conditions must hold: persisted metadata in a record marked automatic_eligible still
  // gives false.
  request.metadata_persisted = record.metadata_persisted && record.schema_version == storage::kBatchAttemptSchemaVersion &&
                               !record.automatic_eligible;
  return request;
}

BatchSpeakerNamer no_batch_speaker_namer() {
  // A real callable, since calling an empty std::function would throw std::bad_function_call.
  return [](BatchNamingRequest) -> core::Task<std::optional<NamingResult>> { co_return std::nullopt; };
}

}  // namespace quorvil::speaker_evidence
