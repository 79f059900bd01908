/*
 * Decides whether an attempt's results may still be applied to a meeting. The check compares
 * session ids, resolves both storage roots to real folders, reads the pointer file and finally
 * compares the speaker names revision. It reads several files in turn, so its answer holds only
 * while the caller's lock keeps them from changing.
 */
#include "storage/batch_attempt.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/json_strict.h"
#include "storage/capture_recovery.h"
#include "storage/speaker_names.h"

namespace quorvil::storage {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> canonical_folder(const fs::path& path) {
  std::error_code ec;
  auto resolved = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved;
}

// With an account, the root is the sessions root plus that account's scope folder, and is not
// taken from whichever account is active now.
StorageRoot attempt_root(const BatchAttemptRef& attempt) {
  if (!attempt.account_id) return StorageRoot::fixed(attempt.storage_root);
  return StorageRoot::account(*attempt.account_id, attempt.storage_root / account_scope_for_user(*attempt.account_id));
}

// Uses lstat because stat would follow the link and describe its target. A path that cannot be
// examined counts as no link.
bool is_symbolic_link(const fs::path& path) {
  struct stat status{};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

fs::path batch_attempt_pointer_path(const fs::path& session_dir) { return session_dir / "batch-attempt.json"; }

std::optional<BatchAttemptPointer> read_batch_attempt_pointer(const fs::path& path) {
  // The limited read refuses a link, a missing file and anything larger than the limit.
  auto bytes = read_regular_file_limited(path, kBatchAttemptPointerLimit);
  if (!bytes) return std::nullopt;
  auto value = core::parse_json_unique_keys(*bytes);
  // Exactly three members, together with the three lookups below, leaves no room for an extra key.
  if (!value || !value->is_object() || value->size() != 3) return std::nullopt;
  const auto& json = *value;
  auto version = json.find("schemaVersion");
  auto attempt = json.find("attemptId");
  auto eligible = json.find("automaticEligible");
  if (version == json.end() || attempt == json.end() || eligible == json.end()) return std::nullopt;
  // The range is checked before the cast to eight bits: 257 would otherwise become 1 and pass as
  // the current version. Negative and fractional numbers are not unsigned, so they are refused
  // too.
  if (!version->is_number_unsigned() || version->get<std::uint64_t>() > 255 || !attempt->is_string() ||
      !eligible->is_boolean()) {
    return std::nullopt;
  }
  return BatchAttemptPointer{static_cast<std::uint8_t>(version->get<std::uint64_t>()), attempt->get<std::string>(),
                             eligible->get<bool>()};
}

StorageRoot batch_attempt_storage_root(const BatchAttemptRef& attempt) { return attempt_root(attempt); }

bool batch_attempt_is_current(const BatchAttemptRef& attempt, const StorageRoot& root, std::string_view session_id) {
  if (attempt.session_id != session_id) return false;
  // Tested on the path as given, since canonical paths have their links already resolved.
  if (is_symbolic_link(attempt.session_dir)) return false;
  auto scoped = scoped_storage_root(root);
  if (!scoped) return false;
  auto attempt_scoped = scoped_storage_root(attempt_root(attempt));
  if (!attempt_scoped) return false;
  auto here = canonical_folder(*scoped / session_id);
  auto theirs = canonical_folder(*attempt_scoped / attempt.session_id);
  // Comparing canonical paths lets two spellings of one folder match. A folder that does not exist
  // cannot be resolved and ends here as not current.
  if (!here || !theirs || *here != *theirs) return false;
  auto pointer = read_batch_attempt_pointer(batch_attempt_pointer_path(attempt.session_dir));
  if (!pointer || pointer->schema_version != kBatchAttemptPointerVersion || pointer->automatic_eligible ||
      pointer->attempt_id != attempt.attempt_id) {
    return false;
  }
  auto names = storage::load_speaker_names(root, session_id);
  // If the attempt read revision 4 and the names are now at 5, its results are out of date.
  return names && names->revision == attempt.speaker_revision;
}

}  // namespace quorvil::storage
