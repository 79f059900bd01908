// Reading a batch attempt record back from a meeting's "data/batch-attempts" folder for the
// speaker history. The files may have been tampered with or be half written, so they are read
// defensively: with storage's bounded read (never through a symbolic link, at most
// kBatchAttemptReadLimit bytes), and strictly: a record that is not exactly what the attempt
// writer writes gives nothing rather than a partial record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/batch_attempt_record.h"

namespace quorvil::speaker_evidence {

inline constexpr std::uint64_t kBatchAttemptReadLimit = 64ull * 1024 * 1024;

// One JSON object with the record's keys, each once: "accountId", "sessionId" and "archive"
// may be absent (or null), every other key is required; an unknown key, a value of the wrong
// type, or anything but white space after the object gives none.
std::optional<storage::BatchAttemptRecord> read_batch_attempt(std::string_view bytes);

}  // namespace quorvil::speaker_evidence
