/*
 * Answers one yes or no from the running case, the root's form and marker, the configured storage,
 * the working directory and the account; the first mismatch ends it.
 */
#include "selfcheck/reliability/reliability_isolation.h"

#include "sealed_case/ui_check_case.h"
#include "selfcheck/contained_paths.h"
#include "selfcheck/ui_check_words.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "sealed_case/ui_check_root_marker.h"

namespace quorvil::selfcheck {

namespace fs = std::filesystem;

bool capture_storage_isolated(const fs::path& root, ReliabilityKind kind, bool readback_process, std::int64_t account) {
  const auto record = sealed_case::ui_check_case();
  if (!record || record->readback != readback_process) return false;
  const int offset = static_cast<int>(kind);
  if (offset < 0 || offset > static_cast<int>(ReliabilityKind::Interruption)) return false;
  // The kinds must stand in the same unbroken order as their UI cases from RecordingSoak on: a
  // kind with value 2 needs the case two after it. Reordering either enum breaks this.
  if (record->which != static_cast<int>(UiCheckCase::RecordingSoak) + offset) return false;
  if (!sealed_case::is_standalone_ui_root(root) || !canonical_as_given(root)) return false;
  if (!same_components(storage::configured_sessions_root(), root / "sessions")) return false;
  std::error_code error;
  const fs::path working = fs::current_path(error);
  if (error || !same_components(working, root)) return false;
  return storage::active_account_scope() == account;
}

}  // namespace quorvil::selfcheck
