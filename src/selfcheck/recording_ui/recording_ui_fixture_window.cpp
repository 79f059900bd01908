/*
 * Opens the case's fixture window through the shared window builder and records its number in the
 * case state, where the confined screen capture gets its target. Build failures are renamed to the
 * case's own codes on the way out.
 */
#include "selfcheck/recording_ui/recording_ui_fixture_window.h"

#include <utility>

#include "sealed_case/recording_ui_case.h"
#include "selfcheck/check_code.h"
#include "selfcheck/visual_check/fixture_dispatch.h"

namespace quorvil::selfcheck {

// The last return catches every unlisted code, so a new builder code still ends as a recording UI
// code.
std::string_view recording_ui_fixture_code(std::string_view build_code) {
  if (build_code == "fixture_ui_timeout") return "recording_ui_fixture_timeout";
  if (build_code == "fixture_ui_closed") return "recording_ui_fixture_closed";
  if (build_code == "fixture_ui_unavailable") return "recording_ui_fixture_dispatch_failed";
  if (build_code == "fixture_native_window_failed" || build_code == "fixture_window_id_failed") {
    return "recording_ui_fixture_window_failed";
  }
  return "recording_ui_fixture_build_failed";
}

core::Task<core::Result<FixtureWindow>> open_recording_ui_fixture(host::AppHandle app,
                                                                  std::chrono::steady_clock::duration limit) {
  auto built = co_await show_fixture_window(std::move(app), kRecordingUiFixtureWindow, limit);
  if (!built) co_return check_failure(recording_ui_fixture_code(built.error().message));
  const auto number = built->window_number();
  // The update returns false when no case is installed; the number would then be kept nowhere, so
  // opening fails even though the window was built.
  const bool stored =
      sealed_case::update_recording_ui_state([number](sealed_case::RecordingUiCaseState& state) { state.fixture_window = number; });
  if (!stored) co_return check_failure("recording_ui_state_missing");
  co_return std::move(*built);
}

}  // namespace quorvil::selfcheck
