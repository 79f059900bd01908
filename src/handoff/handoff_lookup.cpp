/*
 * Turns a hand-off id in any accepted spelling into the folder of the published package that
 * carries it. The id is first brought to one canonical form, then the meeting's `handoffs` folder
 * is scanned and each entry's manifest is compared with it, so a package is found by its content
 * and not by its folder name. Paths are made canonical before they are compared, which is what the
 * containment checks rest on. The account guard spans the whole search.
 */
#include "handoff/handoff_lookup.h"

#include <nlohmann/json.hpp>

#include "core/ids.h"
#include "core/json.h"
#include "core/path_components.h"
#include "handoff/handoff_preparation.h"
#include "storage/account_scope.h"

namespace quorvil::handoff {
namespace {

namespace fs = std::filesystem;

// The canonical folder when the entry is a published package of that id: a folder directly in
// `handoffs` (links followed), with a regular brief.md and a manifest that parses and names it.
std::optional<fs::path> package_of(const fs::path& entry, const fs::path& handoffs, std::string_view id) {
  // Dot names are passed over before the disk is touched for them.
  if (entry.filename().string().starts_with('.')) return std::nullopt;
  std::error_code error;
  fs::path canonical = fs::canonical(entry, error);
  // Plain equality works only because `handoffs` is canonical already. A link to a sibling package
  // passes; one that leads elsewhere, or to something nested deeper, does not.
  if (error || canonical.parent_path() != handoffs) return std::nullopt;
  if (!fs::is_regular_file(canonical / "brief.md", error)) return std::nullopt;
  auto manifest = core::read_json_file(canonical / "handoff.json");
  if (!manifest || !manifest->is_object()) return std::nullopt;
  const auto found = manifest->find("handoffId");
  // An exact text comparison, so `id` must be in the form parse_handoff_id returns; upper-case
  // digits or braces would match nothing.
  if (found == manifest->end() || !found->is_string() || found->get<std::string>() != id) return std::nullopt;
  return canonical;
}

core::Result<fs::path> find_in_meeting(const storage::StorageRoot& pinned, std::string_view session_id,
                                       std::string_view handoff_id) {
  std::error_code error;
  const fs::path meeting = fs::canonical(storage::session_dir_path(pinned, session_id), error);
  if (error) return core::fail(error.message());
  // Fails when the meeting has no `handoffs` folder yet; the caller then gets the system's
  // message, not kHandoffUnavailable.
  const fs::path handoffs = fs::canonical(meeting / "handoffs", error);
  if (error) return core::fail(error.message());
  if (!core::starts_with_components(handoffs, meeting)) return core::fail("Handoff directory is outside the meeting");
  fs::directory_iterator it(handoffs, error);
  if (error) return core::fail(error.message());
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) return core::fail(error.message());
    if (auto package = package_of(it->path(), handoffs, handoff_id)) return std::move(*package);
  }
  // A failed increment makes the iterator equal to the end, which stops the loop. This check tells
  // that read error from a complete scan that found no match.
  if (error) return core::fail(error.message());
  return core::fail(std::string(kHandoffUnavailable));
}

}  // namespace

std::optional<std::string> parse_handoff_id(std::string_view text) {
  if (!core::is_uuid_text(text)) return std::nullopt;
  if (text.starts_with("urn:uuid:")) text.remove_prefix(9);
  // Drops the braces by taking the 36 characters between them.
  if (text.starts_with('{')) text = text.substr(1, 36);
  if (text.size() == 36) return core::canonical_uuid(text);
  const std::string digits(text);
  // Only the bare 32 digits get here; they are cut 8-4-4-4-12, so
  // "0123456789abcdef0123456789abcdef" becomes "01234567-89ab-cdef-0123-456789abcdef".
  return core::canonical_uuid(digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
                              digits.substr(16, 4) + "-" + digits.substr(20));
}

core::Result<fs::path> find_prepared_handoff(const storage::StorageRoot& sessions, std::string_view session_id,
                                             std::string_view handoff_id) {
  // Declared first and so released last: the account stays the same from pinning the meeting to
  // the end of the scan. Pinning comes before parsing, so its failure is reported ahead of a
  // malformed id.
  const storage::ActiveAccountReadGuard account;
  const auto pinned = QV_TRY(pin_account_meeting(sessions, account, session_id));
  const auto id = parse_handoff_id(handoff_id);
  if (!id) return core::fail(std::string(kInvalidHandoffId));
  return find_in_meeting(pinned, session_id, *id);
}

}  // namespace quorvil::handoff
