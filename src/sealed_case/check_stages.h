// The process-wide records of the two UI self-check stages during which business actions are
// refused (the session workflows and the settings recovery): each slot is empty until its
// stage fills it, can be filled once in a process, and then lives behind its own mutex. A
// holder that ended by an exception leaves the record invalid for good.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "sealed_case/check_stage_reports.h"
#include "host/meeting_detection_preferences.h"

namespace quorvil::sealed_case {

// The workflows fixture's own publications: its summary's id, and the texts its summary and
// transcript read as once public.
inline constexpr std::string_view kWorkflowSummaryId = "quorvil-workflow-summary-42";
inline constexpr std::string_view kWorkflowPublicTranscript =
    "QUORVILPUBLICTRANSCRIPT42: the amber team meets on Tuesday.";
inline constexpr std::string_view kWorkflowPublicSummary =
    "# Owned summary\n\nQUORVILPUBLICSUMMARY42: the violet team meets on Friday.\n\nprivate fixture";

// A public share recorded by the sharing code while the workflows stage runs.
struct WorkflowShare {
  std::string id;
  // Its artifact type: "meeting_summary" or "meeting_transcript".
  std::string kind;
  // Its public link; empty when the share was learned from a listing.
  std::string url;
  bool operator==(const WorkflowShare&) const = default;
};

// What the guards, the verifiers and the fixture command read and write; each stage owns the
// rest of its record.
struct SessionWorkflowsState {
  std::filesystem::path root;
  std::string session_id;
  std::string title;
  // The meeting date the fixture's shares carry.
  std::string meeting_date;
  // The digest of the meeting's files taken when it was made.
  std::string digest;
  std::int64_t account = 0;
  // The fresh process that reads the case back.
  bool readback = false;
  // 0, 1, 2, 4, 5, 6, 7, 8 (3 is never used); moved by the fixture command only.
  std::uint64_t step = 0;
  // The id of the one calendar request to open the meeting that was admitted.
  std::optional<std::string> calendar_request_id;
  // One load of the meeting was admitted and has not ended yet.
  bool load_admitted = false;
  std::vector<WorkflowShare> shares;
  // The front end finished its part of the case.
  bool complete = false;
  // The stage's own listing and revocation of what it published run; the clean-up began.
  bool cleanup_active = false;
  bool cleanup_requested = false;
  // The stage's final report was written.
  bool report_written = false;
  // Sharing requests in flight, and the status of the last sharing reply that arrived.
  std::uint64_t pending_requests = 0;
  bool response_recorded = false;
  std::uint16_t response_status = 0;
  // A share-creating request ended without a certain outcome.
  bool create_uncertain = false;
  // The counts and flags of session-workflows-progress.json, `unexpectedActions` among them.
  SessionWorkflowsReport progress;
  // The first failure recorded; later ones are ignored, except that a failed sharing request
  // replaces it.
  std::optional<std::string_view> failure;
};

// The three preferences the settings window changes.
struct Preferences {
  std::string language;
  host::MeetingDetectionPreferences reminder;
  bool hints = false;
  bool operator==(const Preferences&) const = default;
};

struct SettingsRecoveryState {
  std::filesystem::path root;
  std::string session_id;
  // The seeded meeting's name, its "createdAt" and the SHA-256 of its autosaved transcript.
  std::string title;
  std::string created;
  std::string autosave;
  std::int64_t account = 0;
  // The fresh process that reads the case back.
  bool fresh = false;
  // 0 at the start of a first process, 20 at the start of a fresh one.
  std::uint8_t step = 0;
  Preferences original;
  Preferences target;
  // The provider and sign-in configuration as the case found it.
  std::string protected_snapshot;
  // The meeting language the settings view must show.
  std::string asr_language;
  // The one load of the case meeting the recovery step allows has happened.
  bool case_meeting_loaded = false;
  bool recovered = false;
  // The settings and profile windows' web views proved to keep their data in an ephemeral store.
  bool settings_webview_private = false;
  bool profile_webview_private = false;
  // The counts and flags of settings-recovery-progress.json, `unexpectedActions` among them.
  SettingsRecoveryReport progress;
  // The stage's failure; a business refusal always replaces it.
  std::optional<std::string_view> failure;
};

// A record held under its slot's mutex until this is destroyed.
template <class State>
class LockedStage {
 public:
  LockedStage(std::unique_lock<std::mutex> lock, State& state, bool& poisoned)
      : m_lock(std::move(lock)), m_state(&state), m_poisoned(&poisoned), m_exceptions(std::uncaught_exceptions()) {}
  LockedStage(LockedStage&& other) noexcept = default;
  LockedStage& operator=(LockedStage&&) = delete;
  ~LockedStage() {
    if (m_lock.owns_lock() && std::uncaught_exceptions() > m_exceptions) *m_poisoned = true;
  }

  State& operator*() const { return *m_state; }
  State* operator->() const { return m_state; }

 private:
  std::unique_lock<std::mutex> m_lock;
  State* m_state;
  bool* m_poisoned;
  int m_exceptions;
};

// An action the workflows stage did not expect: counted, and its code kept when it is the first
// failure.
void count_workflow_unexpected(SessionWorkflowsState& state, std::string_view code);

// False, leaving the installed record alone, when the slot was filled before.
bool install_session_workflows_state(SessionWorkflowsState state);
bool install_settings_recovery_state(SettingsRecoveryState state);

// Codes: "workflows_not_ready" (empty slot), "workflows_state_invalid" (a holder failed).
core::Result<LockedStage<SessionWorkflowsState>> lock_session_workflows_state();
// Codes: "settings_case_not_ready", "settings_case_invalid".
core::Result<LockedStage<SettingsRecoveryState>> lock_settings_recovery_state();

// Empties both slots and forgets a failed holder, for a test that installs records of its own.
void clear_check_stages();

}  // namespace quorvil::sealed_case
