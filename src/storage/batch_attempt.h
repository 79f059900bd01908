// Whether the results of one whole-meeting transcription attempt still belong to the meeting:
// the pointer file "batch-attempt.json" names the meeting's current attempt, and the speaker
// names must not have moved on since the attempt read them. Results of an attempt that is no
// longer current are dropped by their writers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/record.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"

namespace quorvil::storage {

// The content of "batch-attempt.json".
struct BatchAttemptPointer {
  std::uint8_t schema_version = 0;
  std::string attempt_id;
  bool automatic_eligible = false;

  friend bool operator==(const BatchAttemptPointer&, const BatchAttemptPointer&) = default;
  static constexpr auto fields() {
    return core::record<BatchAttemptPointer>("BatchAttemptPointer",
                                             core::field("schemaVersion", &BatchAttemptPointer::schema_version),
                                             core::field("attemptId", &BatchAttemptPointer::attempt_id),
                                             core::field("automaticEligible", &BatchAttemptPointer::automatic_eligible));
  }
};

inline constexpr std::size_t kBatchAttemptPointerLimit = 65536;
inline constexpr std::uint8_t kBatchAttemptPointerVersion = 1;

// Where the pointer of a meeting folder lives.
std::filesystem::path batch_attempt_pointer_path(const std::filesystem::path& session_dir);

// None when the file is a symbolic link, missing, unreadable, over 64 KiB, or not an object
// with exactly these three keys (each once) of the right types.
std::optional<BatchAttemptPointer> read_batch_attempt_pointer(const std::filesystem::path& path);

// What a result remembers of the attempt it came from.
struct BatchAttemptRef {
  std::string session_id;
  std::filesystem::path session_dir;
  // The explicit root the attempt ran under: the sessions root and the account it was for.
  std::filesystem::path storage_root;
  std::optional<UserId> account_id;
  std::string attempt_id;
  std::uint64_t speaker_revision = 0;
};

// The explicit root the attempt ran under, pinned to its account.
StorageRoot batch_attempt_storage_root(const BatchAttemptRef& attempt);

// True only when the attempt belongs to this meeting under this root, the meeting folder is
// the attempt's own real folder, the pointer names the attempt (version 1, not eligible for
// automatic naming) and the speaker names revision is still the attempt's. Any failed read
// is false. The caller holds speaker_storage_lock.
bool batch_attempt_is_current(const BatchAttemptRef& attempt, const StorageRoot& root, std::string_view session_id);

}  // namespace quorvil::storage
