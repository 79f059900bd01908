/*
 * Saves the first run's checkpoint and reads it back for the second run. Reading goes from
 * size-limited bytes to JSON, then to the typed record, and last to the rules that tie its fields
 * together. Once the bytes are in hand, every refusal gives the same code, so a caller cannot tell
 * a parse error from a broken rule. The id rule here also guards the folder lookups, which join an
 * id to a path.
 */
#include "selfcheck/session_crud/crud_records.h"

#include <algorithm>

#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/sha256.h"
#include "selfcheck/capture/delegated_verdicts.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_file.h"
#include "selfcheck/check_primitives.h"
#include "selfcheck/checkpoint_freshness.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;

// The allowed bytes leave out "/" and ".", so an accepted id is a single path component: "a-1_B"
// passes, while "../x" and an empty id do not.
bool is_valid_session_id(std::string_view id) {
  return !id.empty() && id.size() <= 199 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

core::Status write_crud_checkpoint(const fs::path& root, const SessionCrudCheckpoint& checkpoint) {
  return write_check_record(root / kCrudCheckpointFile, checkpoint);
}

core::Result<SessionCrudCheckpoint> read_crud_checkpoint(const fs::path& root, std::int64_t account) {
  auto bytes = read_check_file(root / kCrudCheckpointFile, kCrudCheckpointLimit, "crud_checkpoint_missing",
                               "crud_checkpoint_invalid");
  if (!bytes) return std::unexpected(bytes.error());
  auto json = core::parse_json_unique_keys(*bytes);
  if (!json) return check_failure("crud_checkpoint_invalid");
  auto checkpoint = core::read_json<SessionCrudCheckpoint>(*json);
  if (!checkpoint) return check_failure("crud_checkpoint_invalid");
  const SessionCrudCheckpoint& c = *checkpoint;
  // The stored report is judged by the first run's rule (false), although it is the readback that
  // asks.
  const bool accepted = is_fresh_checkpoint(c, account, capture_session_report_accepts(c.report, false)) &&
                        is_valid_session_id(c.deleted) && is_valid_session_id(c.survivor) &&
                        c.deleted != c.survivor && core::is_sha256_hex(c.survivor_digest);
  if (!accepted) return check_failure("crud_checkpoint_invalid");
  return checkpoint;
}

}  // namespace quorvil::selfcheck
