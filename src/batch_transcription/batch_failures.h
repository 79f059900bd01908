// The record of failed whole-meeting transcription chunks, "data/batch_failures.json": one
// entry per chunk that failed its last try, its error text with the speech vendors' names
// replaced. The retry command reads the saved audio again whatever the record says.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"
#include "storage/storage_root.h"

namespace quorvil::batch_transcription {

inline constexpr std::string_view kRedactedProvider = "asr-provider";

// Every case-insensitive match of the vendors' host, names and key header becomes
// "asr-provider".
std::string redact_asr_provider_names(std::string_view text);

struct BatchFailureEntry {
  std::string flow;  // "finish", "retry"
  std::uint64_t chunk = 0;  // from 1
  std::uint64_t total_chunks = 0;
  std::uint64_t bytes = 0;
  std::string error;  // redacted
  static constexpr auto fields() {
    return core::record<BatchFailureEntry>("BatchFailureEntry", core::field("flow", &BatchFailureEntry::flow),
                                           core::field("chunk", &BatchFailureEntry::chunk),
                                           core::field("totalChunks", &BatchFailureEntry::total_chunks),
                                           core::field("bytes", &BatchFailureEntry::bytes),
                                           core::field("error", &BatchFailureEntry::error));
  }
};

BatchFailureEntry batch_failure_entry(std::string flow, std::uint64_t chunk, std::uint64_t total_chunks,
                                      std::uint64_t bytes, std::string_view error);

core::Json batch_failures_to_json(const std::vector<BatchFailureEntry>& entries);

// Replaces the file and prints "[batch] saved batch_failures.json (N entries)" or the failure.
core::Status save_batch_failures(const storage::StorageRoot& root, std::string_view session_id,
                                 const std::vector<BatchFailureEntry>& entries);

}  // namespace quorvil::batch_transcription
