// The progress records of the two guarded UI self-check stages, kept in their set-once records
// (check_stages.h) and written after each accepted step: the calendar and sharing case
// ("session-workflows") and the preferences, profile and history case ("settings-recovery").
// Each is written and read under its members' keys, in the order below; a reader takes every
// key, none twice and no other (the workflows report also as an array of its values in that
// order).
#pragma once

#include <cstdint>
#include <string>

#include "core/record.h"

namespace quorvil::sealed_case {

// The calendar and sharing case ("session-workflows"): 33 members.
struct SessionWorkflowsReport {
  // Starts false like the other flags, with the counters at zero, so a default-built report claims
  // no progress. Its position in the array form is 0.
  bool passed = false;
  // Plain text that this type does not restrict to known names. It is empty until set, and
  // equality compares it exactly, letter case included.
  std::string phase;
  // First of 23 flags that run to cleanup_complete and take positions 2 to 24 in the array form.
  // Reordering them changes what each position means to a reader.
  bool ui_mounted = false;
  bool fixture_owned = false;
  bool calendar_private_webview = false;
  // Kept apart from the counter calendar_opens. Nothing in this type derives one from the other,
  // so code that records an opening has to set both if both are to show it.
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
  // Position 23 here, while the settings report lists the same key third. The two reports share
  // some keys but not a layout.
  bool fresh_process_readback = false;
  bool cleanup_complete = false;
  // First of the eight counters, at positions 25 to 32 of the array form. A flag inserted above
  // would push this one from 25 to 26, and arrays written before would then have their values
  // taken for the wrong members.
  std::uint64_t calendar_opens = 0;
  std::uint64_t calendar_requests = 0;
  std::uint64_t calendar_acks = 0;
  std::uint64_t loads = 0;
  std::uint64_t prepares = 0;
  std::uint64_t share_lists = 0;
  std::uint64_t share_creates = 0;
  // Last in the array form, at position 32. A member added after it leaves the earlier positions
  // unchanged.
  std::uint64_t unexpected_actions = 0;

  // Compares all the members, counters included, so two reports that differ only in one count are
  // unequal. A new member joins this comparison by itself, but not the table below.
  bool operator==(const SessionWorkflowsReport&) const = default;
  static constexpr auto fields() {
    using R = SessionWorkflowsReport;
    // Pairs each key with its member, in declaration order. A member missing from this list still
    // compiles and still counts in equality, yet the table does not know it, so its value would
    // not be carried through a write and a read. Keys are the member names in camel case:
    // calendar_acks becomes "calendarAcks".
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
        .deny_unknown_fields()
        .or_sequence();
  }
};

// The preferences, profile and history case ("settings-recovery"): 41 members.
struct SettingsRecoveryReport {
  bool passed = false;
  std::string phase;
  // Third here. This report is read by key only, with no array form, so the order settles how it
  // is written and not how a value finds its member.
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
  // Supported and blocked are separate flags, and this type allows any combination of them, so
  // neither can be worked out from the other.
  bool reminder_supported = false;
  bool reminder_blocked = false;
  // Records a saved result, while reminder_enables further down is a count. The opt-out has the
  // same pair, and this type does not keep either pair in step.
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
  // First of eleven counters that run to seed_writes. Being unsigned, they wrap below zero instead
  // of going negative, so they suit counting up only.
  std::uint64_t settings_opens = 0;
  std::uint64_t settings_closes = 0;
  std::uint64_t language_changes = 0;
  std::uint64_t hint_toggles = 0;
  std::uint64_t reminder_enables = 0;
  std::uint64_t reminder_opt_outs = 0;
  std::uint64_t profile_opens = 0;
  std::uint64_t profile_closes = 0;
  std::uint64_t history_selections = 0;
  // Not the last member here, unlike in the workflows report: seed_writes follows it.
  std::uint64_t unexpected_actions = 0;
  std::uint64_t seed_writes = 0;

  // Covers all 41 members, so a report read back equals the one written only if each flag, each
  // count and the phase survived.
  bool operator==(const SettingsRecoveryReport&) const = default;
  static constexpr auto fields() {
    using R = SettingsRecoveryReport;
    // A new member needs its own entry here as well as its declaration. Renaming a key makes
    // records written under the old name unreadable, since the old key is then unknown and the new
    // one is absent.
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

}  // namespace quorvil::sealed_case
