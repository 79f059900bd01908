#include "selfcheck/whole_monitor/overlay_query.h"

#include <nlohmann/json.hpp>

#include "core/json_write.h"
#include "desktop/incognito.h"
#include "sealed_case/whole_monitor_case.h"
#include "selfcheck/check_primitives.h"

namespace quorvil::selfcheck {
namespace {

std::string_view stage_name(FailureStage stage) {
  switch (stage) {
    case FailureStage::BeforeWhitelist:
      return "before_whitelist";
    case FailureStage::AfterWhitelist:
      return "after_whitelist";
    case FailureStage::ReferenceEquality:
      return "reference_equality";
    case FailureStage::OrdinaryEquality:
      break;
  }
  return "ordinary_equality";
}

template <class T>
core::Json or_null(const std::optional<T>& value) {
  return value ? core::Json(*value) : core::Json();
}

void write_once(const std::filesystem::path& path, const std::string& text) {
  if (text.size() > kOverlayFileLimit) return;
  (void)write_fresh_file(path, text);
}

}  // namespace

OverlayQueryStats with_failure(OverlayQueryStats stats, std::string_view code) {
  stats.failure = std::string(code);
  return stats;
}

core::Json overlay_query_object(const OverlayQueryStats& stats) {
  core::Json object = core::to_json_value(stats.head);
  append_members(object, core::to_json_value(stats.control));
  append_members(object, core::to_json_value(stats.tail));
  append_members(object, core::to_json_value(stats.frame));
  return object;
}

FailureContext take_failure_context(const host::AppHandle& app) {
  FailureContext context;
  sealed_case::with_whole_monitor_case([&](sealed_case::WholeMonitorCaseState& state) {
    context.step = state.case_step;
    context.frames_validated = state.report.frames_validated;
    context.restored_position = state.report.restored_position;
  });
  auto incognito = app.states ? app.states->try_state<desktop::IncognitoState>() : nullptr;
  if (incognito) context.incognito_active = incognito->active.load();
  return context;
}

std::optional<std::string> first_failure_text(FailureStage stage, const FailureContext& context,
                                              const core::Json& statistics) {
  const auto frame = read_frame_statistics(statistics);
  core::Json record = core::Json::object();
  record["version"] = 1;
  record["stage"] = stage_name(stage);
  record["step"] = or_null(context.step);
  record["framesValidated"] = or_null(context.frames_validated);
  record["restoredPosition"] = or_null(context.restored_position);
  record["incognitoActive"] = or_null(context.incognito_active);
  record["sceneStatsAvailable"] = frame.has_value();
  const auto visible = statistics.is_object() ? statistics.find("cursorReferenceVisible") : statistics.end();
  record["cursorReferenceVisible"] =
      visible != statistics.end() && visible->is_boolean() ? *visible : core::Json();
  if (frame) append_members(record, core::to_json_value(*frame));
  auto text = core::to_compact_json(record);
  if (text.size() > kOverlayFileLimit) return std::nullopt;
  return text;
}

void write_first_failure(const std::filesystem::path& fixture_dir, FailureStage stage, const FailureContext& context,
                         const OverlayQueryStats& stats) {
  auto text = first_failure_text(stage, context, overlay_query_object(stats));
  if (text) write_once(fixture_dir / kFirstFailureFile, *text);
}

void write_overlay_query(const std::filesystem::path& fixture_dir, const OverlayQueryStats& stats) {
  write_once(fixture_dir / kOverlayQueryFile, core::to_compact_json(overlay_query_object(stats)));
}

}  // namespace quorvil::selfcheck
