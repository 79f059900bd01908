#include "selfcheck/capture/capture_report.h"

#include "selfcheck/check_file.h"
#include "selfcheck/ui_check_words.h"

namespace quorvil::selfcheck {

std::optional<sealed_case::UiCheckCase> parse_capture_case(std::string_view word, std::filesystem::path root) {
  auto named = parse_ui_check_case(word);
  if (!named) return std::nullopt;
  sealed_case::UiCheckCase record;
  record.which = static_cast<int>(named->second);
  record.readback = named->first;
  record.root = std::move(root);
  return record;
}

core::Json capture_report_value(const sealed_case::UiCheckCase& record) {
  const auto which = ui_check_case_of(record.which);
  core::Json report = core::Json::object();
  report["passed"] = record.passed;
  report["phase"] = record.phase;
  report["case"] = which ? std::string(ui_check_case_name(*which)) : std::string();
  report["readback"] = record.readback;
  report["releaseBuild"] = record.release_build;
  report["isolatedState"] = record.isolated_state;
  report["privateWebview"] = record.private_webview;
  report["authRestored"] = record.auth_restored;
  report["resourcesContained"] = record.resources_contained;
  report["sidecarStopped"] = record.sidecar_stopped;
  report["result"] = record.result ? *record.result : core::Json(nullptr);
  return report;
}

core::Status write_capture_report(const sealed_case::UiCheckCase& record) {
  std::string text;
  try {
    text = capture_report_value(record).dump(2);
  } catch (const std::exception&) {
    return check_failure("report_write_failed");
  }
  return write_check_file(record.root / (record.readback ? kCaptureReadbackFile : kCaptureReportFile), text);
}

}  // namespace quorvil::selfcheck
