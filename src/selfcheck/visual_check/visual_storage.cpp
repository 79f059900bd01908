#include "selfcheck/visual_check/visual_storage.h"

#include <system_error>

#include "core/path_components.h"
#include "sealed_case/ui_check_case.h"
#include "selfcheck/check_code.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;

bool is_visual_check_active() { return sealed_case::ui_check_case_number() == kCaptureVisualMode; }

core::Result<std::int64_t> verify_visual_check_storage(const fs::path& root) {
  if (!is_visual_check_active() || root.empty() || !root.native().starts_with('/')) {
    return check_failure("visual_seal_required");
  }
  if (!core::canonical_as_given(root)) return check_failure("visual_seal_required");
  std::error_code ec;
  const fs::path sessions = fs::canonical(storage::resolve_sessions_root().path(), ec);
  if (ec || !core::same_components(sessions, root / "sessions")) return check_failure("visual_private_storage_required");
  const auto account = storage::active_account_scope();
  if (!account || *account < 1) return check_failure("visual_auth_required");
  return *account;
}

}  // namespace quorvil::selfcheck
