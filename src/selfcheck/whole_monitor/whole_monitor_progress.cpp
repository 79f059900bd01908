#include "selfcheck/whole_monitor/whole_monitor_progress.h"

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/json.h"
#include "core/json_write.h"
#include "sealed_case/whole_monitor_case.h"
#include "selfcheck/capture/delegated_verdicts.h"
#include "selfcheck/check_file.h"

namespace quorvil::selfcheck {
namespace {

std::uint64_t incognito_parts_with_cues(const sealed_case::WholeMonitorCaseState& state) {
  std::uint64_t count = 0;
  for (const auto& [id, line] : state.live_lines) {
    if (line.cues && line.speech_time_ms >= state.incognito_speech_started_ms) ++count;
  }
  return count;
}

core::Json progress_value(const sealed_case::WholeMonitorCaseState& state) {
  core::Json value = core::Json::object();
  value["step"] = state.case_step;
  value["report"] = whole_monitor_report_value(state.report);
  value["ready"] = state.mounted_ready;
  value["lease"] = state.sealed_case_open;
  value["sessionBound"] = state.session_id.has_value();
  value["readback"] = state.readback;
  value["latestSnapshot"] =
      state.latest_snapshot ? sorted_members(core::to_json_value(*state.latest_snapshot)) : core::Json(nullptr);
  value["incognitoPartsWithCues"] = incognito_parts_with_cues(state);
  return sorted_members(value);
}

}  // namespace

core::Status write_whole_monitor_progress(std::chrono::steady_clock::time_point now, ProgressWrite kind) {
  sealed_case::WholeMonitorCase* record = sealed_case::whole_monitor_case();
  if (!record) return core::ok();
  std::filesystem::path root;
  core::Json value;
  {
    std::lock_guard lock(record->mutex);
    auto& state = record->state;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - state.last_progress_write);
    if (elapsed.count() < 2 && !state.failure_code && kind == ProgressWrite::Throttled) return core::ok();
    state.last_progress_write = now;
    root = state.root;
    value = progress_value(state);
  }
  std::string text;
  try {
    text = core::to_pretty_json(value);
  } catch (const nlohmann::ordered_json::exception&) {
    return check_failure("report_write_failed");
  }
  return write_check_file(root / kWholeMonitorProgressFile, text);
}

core::Status write_whole_monitor_progress(ProgressWrite kind) {
  return write_whole_monitor_progress(std::chrono::steady_clock::now(), kind);
}

}  // namespace quorvil::selfcheck
