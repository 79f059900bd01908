// The reports of the UI self-check's cases that run as operations of their own and hand the
// capture check only their report: the screen-context, meeting-management, calendar and
// sharing, and settings-recovery cases. Each is written and read under its members' keys, in
// the order below; a reader takes every key, none twice and no other.
#pragma once

#include <cstdint>
#include <string>

#include "core/record.h"
#include "sealed_case/check_stage_reports.h"

namespace quorvil::selfcheck {

// The calendar and sharing case ("session-workflows") and the preferences, profile and history
// case ("settings-recovery") keep their reports in their stages' records.
using sealed_case::SessionWorkflowsReport;
using sealed_case::SettingsRecoveryReport;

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

}  // namespace quorvil::selfcheck
