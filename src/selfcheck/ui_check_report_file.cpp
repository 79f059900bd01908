#include "selfcheck/ui_check_report_file.h"

#include "selfcheck/capture_hand_over.h"
#include "selfcheck/check_file.h"

namespace quorvil::selfcheck {

core::Status write_ui_check_report(const host::UiCheckState& state) {
  if (auto capture = capture_hand_over()) return capture->write_report(state.report.private_webview);
  const std::string_view file = state.fresh_readback ? kUiReadbackFile : kUiReportFile;
  return write_check_record(state.data_root / file, state.report);
}

}  // namespace quorvil::selfcheck
