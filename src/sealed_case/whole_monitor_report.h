// The whole-monitor case's report, which its run and the guarded commands fill while the case
// runs. The three members about the capture source are present only for the system variant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/record.h"

namespace quorvil::sealed_case {

struct WholeMonitorReport {
  bool passed = false;
  std::string phase;
  bool ui_mounted = false;
  bool default_mix = false;
  std::optional<std::string> capture_source;
  std::optional<bool> source_matches;
  std::optional<bool> settings_restored;
  bool default_zav = false;
  bool manual_saved = false;
  bool ai_enabled = false;
  bool whole_monitor_source = false;
  bool foreign_fixture_owned = false;
  bool full_raster_verified = false;
  bool system_overlay_verified = false;
  bool native_whitelist_stable = false;
  bool native_whitelist_verified = false;
  bool native_cursor_reference_verified = false;
  bool positive_own_marker = false;
  bool own_ui_excluded = false;
  bool incognito_entered = false;
  bool incognito_hidden = false;
  bool incognito_sampling = false;
  bool incognito_associated = false;
  bool restored_position = false;
  bool before_speech_complete = false;
  bool incognito_speech_complete = false;
  bool summary_saved = false;
  bool wav_matches_capture = false;
  bool history_matches = false;
  bool screenshot_rendered = false;
  bool reload_matches = false;
  bool fresh_process_readback = false;
  bool cleanup_complete = false;
  std::uint64_t starts = 0;
  std::uint64_t ai_enables = 0;
  std::uint64_t manual_captures = 0;
  std::uint64_t finishes = 0;
  std::uint64_t loads = 0;
  std::uint64_t samples_visible = 0;
  std::uint64_t samples_incognito = 0;
  std::uint64_t zav_text_decisions = 0;
  std::uint64_t ai_references = 0;
  std::uint64_t final_speech_events = 0;
  std::uint64_t frames_validated = 0;
  std::uint64_t unexpected_actions = 0;

  bool operator==(const WholeMonitorReport&) const = default;
  static constexpr auto fields() {
    using R = WholeMonitorReport;
    return core::record<R>(
               "WholeMonitorReport", core::field("passed", &R::passed), core::field("phase", &R::phase),
               core::field("uiMounted", &R::ui_mounted), core::field("defaultMix", &R::default_mix),
               core::field("captureSource", &R::capture_source).omit_when_none(),
               core::field("sourceMatches", &R::source_matches).omit_when_none(),
               core::field("settingsRestored", &R::settings_restored).omit_when_none(),
               core::field("defaultZav", &R::default_zav), core::field("manualSaved", &R::manual_saved),
               core::field("aiEnabled", &R::ai_enabled), core::field("wholeMonitorSource", &R::whole_monitor_source),
               core::field("foreignFixtureOwned", &R::foreign_fixture_owned),
               core::field("fullRasterVerified", &R::full_raster_verified),
               core::field("systemOverlayVerified", &R::system_overlay_verified),
               core::field("nativeWhitelistStable", &R::native_whitelist_stable),
               core::field("nativeWhitelistVerified", &R::native_whitelist_verified),
               core::field("nativeCursorReferenceVerified", &R::native_cursor_reference_verified),
               core::field("positiveOwnMarker", &R::positive_own_marker),
               core::field("ownUiExcluded", &R::own_ui_excluded),
               core::field("incognitoEntered", &R::incognito_entered),
               core::field("incognitoHidden", &R::incognito_hidden),
               core::field("incognitoSampling", &R::incognito_sampling),
               core::field("incognitoAssociated", &R::incognito_associated),
               core::field("restoredPosition", &R::restored_position),
               core::field("beforeSpeechComplete", &R::before_speech_complete),
               core::field("incognitoSpeechComplete", &R::incognito_speech_complete),
               core::field("summarySaved", &R::summary_saved),
               core::field("wavMatchesCapture", &R::wav_matches_capture),
               core::field("historyMatches", &R::history_matches),
               core::field("screenshotRendered", &R::screenshot_rendered),
               core::field("reloadMatches", &R::reload_matches),
               core::field("freshProcessReadback", &R::fresh_process_readback),
               core::field("cleanupComplete", &R::cleanup_complete), core::field("starts", &R::starts),
               core::field("aiEnables", &R::ai_enables), core::field("manualCaptures", &R::manual_captures),
               core::field("finishes", &R::finishes), core::field("loads", &R::loads),
               core::field("samplesVisible", &R::samples_visible),
               core::field("samplesIncognito", &R::samples_incognito),
               core::field("zavTextDecisions", &R::zav_text_decisions), core::field("aiReferences", &R::ai_references),
               core::field("finalSpeechEvents", &R::final_speech_events),
               core::field("framesValidated", &R::frames_validated),
               core::field("unexpectedActions", &R::unexpected_actions))
        .deny_unknown_fields();
  }
};

}  // namespace quorvil::sealed_case
