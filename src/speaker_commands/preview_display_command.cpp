/*
 * Records the display time on the blocking pool while holding the account's read side, so that the
 * account cannot switch between finding the storage root and recording under it.
 */
#include "speaker_commands/preview_display_command.h"

#include "speakers/summary_preview_displayed.h"
#include "storage/account_switch_lock.h"
#include "storage/storage_root.h"

namespace quorvil::speaker_commands {

core::Task<core::Result<core::Json>> summary_preview_displayed(std::string session_id, std::string attempt_id,
                                                               std::int64_t displayed_at_ms) {
  auto account = co_await storage::acquire_account_switch_read_guard();
  // The ids move into the closure; the root is looked up only when it runs, with the guard still
  // held.
  auto record = [session_id = std::move(session_id), attempt_id = std::move(attempt_id), displayed_at_ms] {
    return speakers::record_summary_preview_displayed(storage::resolve_sessions_root(), session_id, attempt_id,
                                                      displayed_at_ms);
  };
  auto recorded = co_await core::Runtime::global().run_blocking(std::move(record));
  QV_CO_TRY(std::move(recorded));
  co_return core::Json(nullptr);
}

}  // namespace quorvil::speaker_commands
