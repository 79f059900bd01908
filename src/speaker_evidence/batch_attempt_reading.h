// Reading a batch attempt record back from a meeting's "data/batch-attempts" folder for the
// speaker history. The files may have been tampered with or be half written, so they are read
// defensively: never through a symbolic link, bounded in size, and strictly: a record that is
// not exactly what the attempt writer writes gives nothing rather than a partial record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/batch_attempt_record.h"

namespace quorvil::speaker_evidence {

inline constexpr std::uint64_t kBatchAttemptReadLimit = 64ull * 1024 * 1024;

// The bytes of a regular file of at most `limit` bytes that did not change size while it was
// read; none for a symbolic link, another kind of file, a larger file or any read error.
std::optional<std::string> read_bounded_regular_file(const std::filesystem::path& path,
                                                     std::uint64_t limit = kBatchAttemptReadLimit);

// One JSON object with the record's keys, each once: "accountId", "sessionId" and "archive"
// may be absent (or null), every other key is required; an unknown key, a value of the wrong
// type, or anything but white space after the object gives none.
std::optional<storage::BatchAttemptRecord> read_batch_attempt(std::string_view bytes);

}  // namespace quorvil::speaker_evidence
