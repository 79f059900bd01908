// The reports of the UI self-check's cases that run as operations of their own and hand the
// capture check only their report: the screen-context, meeting-management, calendar and
// sharing, and settings-recovery cases. Each is written and read under its members' keys, in
// the order below; a reader takes every key, none twice and no other.
#pragma once

#include <cstdint>
#include <string>

#include "core/record.h"

namespace quorvil::selfcheck {

// The screen-context case ("capture-visual"): 17 members.
struct VisualCheckReport {
  bool passed = false;
  std::string phase;
  bool fixture_owned = false;
  bool fixture_marker_present = false;
  bool display_positive_control = false;
  bool app_excluded = false;
  bool display_pixels_released = false;
  bool fixture_pixels_released = false;
  bool ai_request_completed = false;
  bool ai_accepted = false;
  bool reader_matches_fixture = false;
  bool reference_reload_matches = false;
  bool fresh_process_readback = false;
  std::uint64_t capture_attempts = 0;
  std::uint64_t model_requests = 0;
  std::uint64_t references_saved = 0;
  std::uint64_t fixture_bytes = 0;

  bool operator==(const VisualCheckReport&) const = default;
  static constexpr auto fields() {
    using R = VisualCheckReport;
    return core::record<R>(
               "VisualCheckReport", core::field("passed", &R::passed), core::field("phase", &R::phase),
               core::field("fixtureOwned", &R::fixture_owned),
               core::field("fixtureMarkerPresent", &R::fixture_marker_present),
               core::field("displayPositiveControl", &R::display_positive_control),
               core::field("appExcluded", &R::app_excluded),
               core::field("displayPixelsReleased", &R::display_pixels_released),
               core::field("fixturePixelsReleased", &R::fixture_pixels_released),
               core::field("aiRequestCompleted", &R::ai_request_completed), core::field("aiAccepted", &R::ai_accepted),
               core::field("readerMatchesFixture", &R::reader_matches_fixture),
               core::field("referenceReloadMatches", &R::reference_reload_matches),
               core::field("freshProcessReadback", &R::fresh_process_readback),
               core::field("captureAttempts", &R::capture_attempts), core::field("modelRequests", &R::model_requests),
               core::field("referencesSaved", &R::references_saved), core::field("fixtureBytes", &R::fixture_bytes))
        .deny_unknown_fields();
  }
};

// The meeting-management case ("capture-session"): 17 members.
struct SessionCrudReport {
  bool passed = false;
  std::string phase;
  bool created_two = false;
  bool notes_persisted = false;
  bool renamed_unicode = false;
  bool listed_both = false;
  bool loaded_renamed = false;
  bool deleted_inactive = false;
  bool deleted_missing = false;
  bool survivor_unchanged = false;
  bool fresh_process_readback = false;
  std::uint64_t create_commands = 0;
  std::uint64_t seed_writes = 0;
  std::uint64_t rename_commands = 0;
  std::uint64_t delete_commands = 0;
  std::uint64_t list_commands = 0;
  std::uint64_t load_commands = 0;

  bool operator==(const SessionCrudReport&) const = default;
  static constexpr auto fields() {
    using R = SessionCrudReport;
    return core::record<R>(
               "SessionCrudReport", core::field("passed", &R::passed), core::field("phase", &R::phase),
               core::field("createdTwo", &R::created_two), core::field("notesPersisted", &R::notes_persisted),
               core::field("renamedUnicode", &R::renamed_unicode), core::field("listedBoth", &R::listed_both),
               core::field("loadedRenamed", &R::loaded_renamed), core::field("deletedInactive", &R::deleted_inactive),
               core::field("deletedMissing", &R::deleted_missing),
               core::field("survivorUnchanged", &R::survivor_unchanged),
               core::field("freshProcessReadback", &R::fresh_process_readback),
               core::field("createCommands", &R::create_commands), core::field("seedWrites", &R::seed_writes),
               core::field("renameCommands", &R::rename_commands), core::field("deleteCommands", &R::delete_commands),
               core::field("listCommands", &R::list_commands), core::field("loadCommands", &R::load_commands))
        .deny_unknown_fields();
  }
};

// The calendar and sharing case ("session-workflows"): 33 members.
struct SessionWorkflowsReport {
  bool passed = false;
  std::string phase;
  bool ui_mounted = false;
  bool fixture_owned = false;
  bool calendar_private_webview = false;
  bool calendar_opened = false;
  bool week_view = false;
  bool month_view = false;
  bool timezone_visible = false;
  bool calendar_requested = false;
  bool calendar_loaded = false;
  bool calendar_acknowledged = false;
  bool current_marker = false;
  bool content_matches = false;
  bool summary_published = false;
  bool transcript_published = false;
  bool summary_reused = false;
  bool transcript_reused = false;
  bool copy_or_fallback = false;
  bool public_content_matches = false;
  bool shares_revoked = false;
  bool revocation_denied = false;
  bool local_unchanged = false;
  bool fresh_process_readback = false;
  bool cleanup_complete = false;
  std::uint64_t calendar_opens = 0;
  std::uint64_t calendar_requests = 0;
  std::uint64_t calendar_acks = 0;
  std::uint64_t loads = 0;
  std::uint64_t prepares = 0;
  std::uint64_t share_lists = 0;
  std::uint64_t share_creates = 0;
  std::uint64_t unexpected_actions = 0;

  bool operator==(const SessionWorkflowsReport&) const = default;
  static constexpr auto fields() {
    using R = SessionWorkflowsReport;
    return core::record<R>(
               "SessionWorkflowsReport", core::field("passed", &R::passed), core::field("phase", &R::phase),
               core::field("uiMounted", &R::ui_mounted), core::field("fixtureOwned", &R::fixture_owned),
               core::field("calendarPrivateWebview", &R::calendar_private_webview),
               core::field("calendarOpened", &R::calendar_opened), core::field("weekView", &R::week_view),
               core::field("monthView", &R::month_view), core::field("timezoneVisible", &R::timezone_visible),
               core::field("calendarRequested", &R::calendar_requested),
               core::field("calendarLoaded", &R::calendar_loaded),
               core::field("calendarAcknowledged", &R::calendar_acknowledged),
               core::field("currentMarker", &R::current_marker), core::field("contentMatches", &R::content_matches),
               core::field("summaryPublished", &R::summary_published),
               core::field("transcriptPublished", &R::transcript_published),
               core::field("summaryReused", &R::summary_reused), core::field("transcriptReused", &R::transcript_reused),
               core::field("copyOrFallback", &R::copy_or_fallback),
               core::field("publicContentMatches", &R::public_content_matches),
               core::field("sharesRevoked", &R::shares_revoked), core::field("revocationDenied", &R::revocation_denied),
               core::field("localUnchanged", &R::local_unchanged),
               core::field("freshProcessReadback", &R::fresh_process_readback),
               core::field("cleanupComplete", &R::cleanup_complete), core::field("calendarOpens", &R::calendar_opens),
               core::field("calendarRequests", &R::calendar_requests), core::field("calendarAcks", &R::calendar_acks),
               core::field("loads", &R::loads), core::field("prepares", &R::prepares),
               core::field("shareLists", &R::share_lists), core::field("shareCreates", &R::share_creates),
               core::field("unexpectedActions", &R::unexpected_actions))
        .deny_unknown_fields();
  }
};

// The preferences, profile and history case ("settings-recovery"): 41 members.
struct SettingsRecoveryReport {
  bool passed = false;
  std::string phase;
  bool fresh_process_readback = false;
  bool private_settings = false;
  bool private_profile = false;
  bool settings_mounted = false;
  bool settings_reopened = false;
  bool language_changed = false;
  bool hints_changed = false;
  bool values_persisted = false;
  bool asr_displayed = false;
  bool provider_unchanged = false;
  bool auth_unchanged = false;
  bool reminder_supported = false;
  bool reminder_blocked = false;
  bool reminder_enabled_saved = false;
  bool reminder_opt_out_saved = false;
  bool reminder_persisted = false;
  bool profile_verified = false;
  bool profile_blocked = false;
  bool profile_closed = false;
  bool autosave_only_seeded = false;
  bool history_visible = false;
  bool transcript_visible = false;
  bool autosave_unchanged = false;
  bool no_final_transcript = false;
  bool startup_reconciled = false;
  bool preferences_restored = false;
  bool cleanup_complete = false;
  bool original_checkpoint_verified = false;
  std::uint64_t settings_opens = 0;
  std::uint64_t settings_closes = 0;
  std::uint64_t language_changes = 0;
  std::uint64_t hint_toggles = 0;
  std::uint64_t reminder_enables = 0;
  std::uint64_t reminder_opt_outs = 0;
  std::uint64_t profile_opens = 0;
  std::uint64_t profile_closes = 0;
  std::uint64_t history_selections = 0;
  std::uint64_t unexpected_actions = 0;
  std::uint64_t seed_writes = 0;

  bool operator==(const SettingsRecoveryReport&) const = default;
  static constexpr auto fields() {
    using R = SettingsRecoveryReport;
    return core::record<R>(
               "SettingsRecoveryReport", core::field("passed", &R::passed), core::field("phase", &R::phase),
               core::field("freshProcessReadback", &R::fresh_process_readback),
               core::field("privateSettings", &R::private_settings), core::field("privateProfile", &R::private_profile),
               core::field("settingsMounted", &R::settings_mounted),
               core::field("settingsReopened", &R::settings_reopened),
               core::field("languageChanged", &R::language_changed), core::field("hintsChanged", &R::hints_changed),
               core::field("valuesPersisted", &R::values_persisted), core::field("asrDisplayed", &R::asr_displayed),
               core::field("providerUnchanged", &R::provider_unchanged),
               core::field("authUnchanged", &R::auth_unchanged),
               core::field("reminderSupported", &R::reminder_supported),
               core::field("reminderBlocked", &R::reminder_blocked),
               core::field("reminderEnabledSaved", &R::reminder_enabled_saved),
               core::field("reminderOptOutSaved", &R::reminder_opt_out_saved),
               core::field("reminderPersisted", &R::reminder_persisted),
               core::field("profileVerified", &R::profile_verified), core::field("profileBlocked", &R::profile_blocked),
               core::field("profileClosed", &R::profile_closed),
               core::field("autosaveOnlySeeded", &R::autosave_only_seeded),
               core::field("historyVisible", &R::history_visible),
               core::field("transcriptVisible", &R::transcript_visible),
               core::field("autosaveUnchanged", &R::autosave_unchanged),
               core::field("noFinalTranscript", &R::no_final_transcript),
               core::field("startupReconciled", &R::startup_reconciled),
               core::field("preferencesRestored", &R::preferences_restored),
               core::field("cleanupComplete", &R::cleanup_complete),
               core::field("originalCheckpointVerified", &R::original_checkpoint_verified),
               core::field("settingsOpens", &R::settings_opens), core::field("settingsCloses", &R::settings_closes),
               core::field("languageChanges", &R::language_changes), core::field("hintToggles", &R::hint_toggles),
               core::field("reminderEnables", &R::reminder_enables),
               core::field("reminderOptOuts", &R::reminder_opt_outs), core::field("profileOpens", &R::profile_opens),
               core::field("profileCloses", &R::profile_closes),
               core::field("historySelections", &R::history_selections),
               core::field("unexpectedActions", &R::unexpected_actions), core::field("seedWrites", &R::seed_writes))
        .deny_unknown_fields();
  }
};

}  // namespace quorvil::selfcheck
