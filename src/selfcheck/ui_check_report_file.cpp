#include "selfcheck/ui_check_report_file.h"

#include "selfcheck/check_file.h"

namespace quorvil::selfcheck {

core::Status write_ui_check_report(const host::UiCheckState& state) {
  const std::string_view file = state.fresh_readback ? kUiReadbackFile : kUiReportFile;
  return write_check_record(state.data_root / file, state.report);
}

}  // namespace quorvil::selfcheck
