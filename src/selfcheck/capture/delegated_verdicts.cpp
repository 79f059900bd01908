#include "selfcheck/capture/delegated_verdicts.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "selfcheck/recording/recording_report.h"

namespace quorvil::selfcheck {
namespace {

bool complete(bool passed, const std::string& phase) { return passed && phase == "complete"; }

bool all_equal(std::initializer_list<bool> flags, bool expected) {
  return std::ranges::all_of(flags, [&](bool flag) { return flag == expected; });
}

bool variant_holds(const std::optional<std::string>& capture_source, const std::optional<bool>& source_matches,
                   const std::optional<bool>& settings_restored, bool readback, bool system_variant) {
  if (!system_variant) return !capture_source && !source_matches && !settings_restored;
  return capture_source == "system" && source_matches == !readback && settings_restored.has_value();
}

template <class Report>
core::Json with_capture_source(const Report& report) {
  core::Json value = case_result_value(report);
  if (report.capture_source) {
    recording::serialize_check_capture_source(value, "captureSource", *report.capture_source == "system");
  }
  return value;
}

}  // namespace

core::Json sorted_members(const core::Json& object) {
  std::vector<std::pair<std::string, core::Json>> members;
  for (const auto& [key, value] : object.items()) members.emplace_back(key, value);
  std::ranges::sort(members, {}, &std::pair<std::string, core::Json>::first);
  core::Json sorted = core::Json::object();
  for (auto& [key, value] : members) sorted[key] = std::move(value);
  return sorted;
}

bool capture_visual_report_accepts(const VisualCheckReport& r, bool readback) {
  if (!complete(r.passed, r.phase) || !r.fixture_marker_present || !r.reader_matches_fixture ||
      !r.reference_reload_matches || r.references_saved != 1 || r.fixture_bytes < 1 || r.fixture_bytes > 4194304) {
    return false;
  }
  const bool first = !readback;
  if (r.fresh_process_readback != readback) return false;
  if (!all_equal({r.fixture_owned, r.display_positive_control, r.app_excluded, r.display_pixels_released,
                  r.fixture_pixels_released, r.ai_request_completed, r.ai_accepted},
                 first)) {
    return false;
  }
  if (readback) return r.capture_attempts == 0 && r.model_requests == 0;
  return r.capture_attempts >= 1 && r.capture_attempts <= 10 && r.model_requests == 1;
}

bool capture_session_report_accepts(const SessionCrudReport& r, bool readback) {
  if (!complete(r.passed, r.phase) || !r.notes_persisted || !r.deleted_missing || !r.survivor_unchanged ||
      r.fresh_process_readback != readback) {
    return false;
  }
  const bool first = !readback;
  if (!all_equal({r.created_two, r.renamed_unicode, r.listed_both, r.loaded_renamed, r.deleted_inactive}, first)) {
    return false;
  }
  if (readback) {
    return r.create_commands == 0 && r.seed_writes == 0 && r.rename_commands == 0 && r.delete_commands == 0 &&
           r.list_commands == 1 && r.load_commands == 1;
  }
  return r.create_commands == 2 && r.seed_writes == 2 && r.rename_commands == 1 && r.delete_commands == 1 &&
         r.list_commands == 3 && r.load_commands == 2;
}

bool workflows_report_complete(const SessionWorkflowsReport& r, bool readback) {
  if (!complete(r.passed, r.phase) || !r.ui_mounted || !r.fixture_owned || !r.content_matches || !r.local_unchanged ||
      !r.cleanup_complete || r.loads != 1 || r.unexpected_actions != 0 || r.fresh_process_readback != readback) {
    return false;
  }
  const bool first = !readback;
  if (!all_equal({r.calendar_private_webview, r.calendar_opened, r.week_view, r.month_view, r.timezone_visible,
                  r.calendar_requested, r.calendar_loaded, r.calendar_acknowledged, r.current_marker,
                  r.summary_published, r.transcript_published, r.summary_reused, r.transcript_reused,
                  r.copy_or_fallback, r.public_content_matches, r.shares_revoked, r.revocation_denied},
                 first)) {
    return false;
  }
  if (readback) {
    return r.calendar_opens == 0 && r.calendar_requests == 0 && r.calendar_acks == 0 && r.prepares == 0 &&
           r.share_lists == 0 && r.share_creates == 0;
  }
  return r.calendar_opens == 2 && r.calendar_requests == 1 && r.calendar_acks == 1 && r.prepares == 4 &&
         r.share_lists == 4 && r.share_creates == 2;
}

bool recording_ui_report_accepts(const sealed_case::RecordingUiReport& r, bool readback, bool system_variant) {
  if (!variant_holds(r.capture_source, r.source_matches, r.settings_restored, readback, system_variant) ||
      !complete(r.passed, r.phase)) {
    return false;
  }
  if (!r.summary_saved || !r.history_matches || !r.screenshot_rendered || !r.reload_matches || !r.wav_matches_capture ||
      !r.cleanup_complete || r.fresh_process_readback != readback || r.unexpected_actions != 0 || !r.ui_mounted ||
      r.loads != 1) {
    return false;
  }
  const bool first = !readback;
  if (r.default_mix != (first && !system_variant)) return false;
  if (!all_equal({r.default_zav, r.start_clicked, r.ai_enabled, r.manual_saved, r.pause_confirmed, r.resume_confirmed,
                  r.before_audio_complete, r.paused_audio_excluded, r.after_audio_complete, r.owned_frames_only,
                  r.timestamped_speech, r.zav_decision_saved, r.finish_clicked},
                 first)) {
    return false;
  }
  const std::uint64_t once = first ? 1 : 0;
  if (r.starts != once || r.ai_enables != once || r.manual_captures != once || r.pauses != once || r.resumes != once ||
      r.finishes != once) {
    return false;
  }
  if (readback) {
    return r.samples == 0 && r.final_speech_events == 0 && r.zav_text_decisions == 0 && r.ai_references == 0;
  }
  return r.samples >= 4 && r.final_speech_events >= 2 && r.zav_text_decisions >= 1 && r.ai_references >= 1;
}

bool whole_monitor_report_accepts(const WholeMonitorReport& r, bool readback, bool system_variant) {
  if (!variant_holds(r.capture_source, r.source_matches, r.settings_restored, readback, system_variant) ||
      !complete(r.passed, r.phase)) {
    return false;
  }
  const bool first = !readback;
  if (r.default_mix != (first && !system_variant)) return false;
  if (!r.summary_saved || !r.wav_matches_capture || !r.history_matches || !r.screenshot_rendered || !r.ui_mounted ||
      !r.reload_matches || !r.cleanup_complete || r.fresh_process_readback != readback || r.loads != 1 ||
      r.unexpected_actions != 0) {
    return false;
  }
  if (!all_equal({r.default_zav, r.manual_saved, r.ai_enabled, r.whole_monitor_source, r.foreign_fixture_owned,
                  r.full_raster_verified, r.system_overlay_verified, r.native_whitelist_stable,
                  r.native_whitelist_verified, r.native_cursor_reference_verified, r.positive_own_marker,
                  r.own_ui_excluded, r.incognito_entered, r.incognito_hidden, r.incognito_sampling,
                  r.incognito_associated, r.restored_position, r.before_speech_complete, r.incognito_speech_complete},
                 first)) {
    return false;
  }
  const std::uint64_t once = first ? 1 : 0;
  if (r.starts != once || r.ai_enables != once || r.manual_captures != once || r.finishes != once) return false;
  if (readback) {
    return r.samples_visible == 0 && r.samples_incognito == 0 && r.zav_text_decisions == 0 && r.ai_references == 0 &&
           r.final_speech_events == 0 && r.frames_validated == 0;
  }
  return r.samples_visible >= 2 && r.samples_incognito >= 2 && r.zav_text_decisions >= 1 && r.ai_references >= 1 &&
         r.final_speech_events >= 2 && r.frames_validated >= 4;
}

core::Json recording_ui_report_value(const sealed_case::RecordingUiReport& report) { return with_capture_source(report); }

core::Json whole_monitor_report_value(const WholeMonitorReport& report) { return with_capture_source(report); }

}  // namespace quorvil::selfcheck
