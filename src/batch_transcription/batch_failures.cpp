/*
 * Builds and stores the record of chunks that could not be transcribed. Error text passes through
 * the redaction when an entry is made, so entries built by the factory function already hold the
 * replaced names when they are serialized. Saving replaces the whole record, and the outcome is
 * both traced and returned.
 */
#include "batch_transcription/batch_failures.h"

#include <regex>

#include <fmt/format.h>

#include "core/json_file_text.h"
#include "core/json_write.h"
#include "diagnostics/console_trace.h"
#include "storage/file_replace.h"

namespace quorvil::batch_transcription {

std::string redact_asr_provider_names(std::string_view text) {
  // Compiled once and reused by later calls. The full host has its own alternative; with the bare
  // name alone, the surrounding "api." and ".io" would stay in the text. The spaced form accepts
  // any run of white space, so "Eleven  Labs down" becomes "asr-provider down".
  static const std::regex pattern(R"(api\.elevenlabs\.io|elevenlabs|eleven\s+labs|xi-api-key|scribe|dashscope)",
                                  std::regex::ECMAScript | std::regex::icase);
  return std::regex_replace(std::string(text), pattern, std::string(kRedactedProvider));
}

BatchFailureEntry batch_failure_entry(std::string flow, std::uint64_t chunk, std::uint64_t total_chunks,
                                      std::uint64_t bytes, std::string_view error) {
  return BatchFailureEntry{std::move(flow), chunk, total_chunks, bytes, redact_asr_provider_names(error)};
}

core::Json batch_failures_to_json(const std::vector<BatchFailureEntry>& entries) { return core::to_json_value(entries); }

core::Status save_batch_failures(const storage::StorageRoot& root, std::string_view session_id,
                                 const std::vector<BatchFailureEntry>& entries) {
  const auto path = storage::session_data_dir(root, session_id) / "batch_failures.json";
  auto text = core::to_json_file_text(batch_failures_to_json(entries));
  // A serialization failure is turned into a storage error here, so it and a failed write share
  // the single trace and return below. When serialization fails the file on disk is not touched.
  auto saved = text ? storage::write_file_atomic(path, *text)
                    : storage::StorageStatus(std::unexpected(storage::SessionStorageError::json(text.error().message)));
  if (!saved) {
    diagnostics::trace_line(fmt::format("[batch] failed to save batch_failures.json: {}", saved.error().message()),
                            core::log::Level::Warn);
    return core::fail(saved.error().message());
  }
  diagnostics::trace_line(fmt::format("[batch] saved batch_failures.json ({} entries)", entries.size()));
  return core::ok();
}

}  // namespace quorvil::batch_transcription
