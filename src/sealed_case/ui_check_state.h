// The UI self-check's process-wide records, as the agent client reads them: the state made
// when the process runs a UI self-check (its own agent server's port, its data root, its mode
// and phase), and the run record made once a self-check has been set up. Both are absent in a
// normal run; the self-check (and tests) install them.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sealed_case/ui_check_report.h"

namespace quorvil::sealed_case {

// The native import check's part of the state: what its picker, its drops and its command
// observed (they go into its report by their names), and the instants its deadline counts from.
struct NativeImportRecord {
  using Instant = std::chrono::steady_clock::time_point;

  std::uint64_t picker_calls = 0;
  std::uint64_t chat_drops = 0;
  std::uint64_t widget_drops = 0;
  std::uint64_t tool_calls = 0;
  std::uint64_t parser_formats = 0;
  std::uint64_t unexpected_events = 0;
  bool picker_selected = false;
  bool picker_cancelled = false;
  bool picker_multiselect = false;
  bool native_chat_drop = false;
  bool native_widget_drop = false;
  bool duplicates_ignored = false;
  bool pending_cards_match = false;
  bool send_command = false;
  bool sent_attachments_match = false;
  bool history_matches = false;
  bool parser_contained = false;
  bool parser_structure_matches = false;
  bool originals_intact = false;
  bool reload_matches = false;
  bool fresh_process_readback = false;
  // Where its workflow stands, 0 to 8, and whether the agent's history of its turn was checked.
  std::uint64_t step = 0;
  // The file chooser: open from an admitted call until that call is judged, and the number
  // (its value of picker_calls) of the call that opened it.
  bool picker_open = false;
  std::uint64_t picker_call = 0;
  // Set by the check once its native drops are over: no later drop counts as one of them.
  bool stage_closed = false;
  bool agent_history_verified = false;
  // The fixtures' validation: begun (never again in this process) and passed.
  bool validation_started = false;
  bool validated = false;
  // In a readback, the first process's id from its checkpoint.
  std::optional<std::uint32_t> recorded_process_id;
  // The check's start; the fixtures' validation; the sending of its chat request.
  Instant started_at;
  std::optional<Instant> validated_at;
  std::optional<Instant> model_turn_at;

  bool operator==(const NativeImportRecord&) const = default;
};

// The check kind of the chat check (the ordinary UI check).
inline constexpr int kChatCheckMode = 2;

// Tells whether what it was taken from is still alive, without keeping it alive.
struct WeakRunHandle {
  std::weak_ptr<const void> handle;

  bool alive() const { return !handle.expired(); }
  bool operator==(const WeakRunHandle& other) const {
    return !handle.owner_before(other.handle) && !other.handle.owner_before(handle);
  }
};

struct UiCheckState {
  std::uint16_t sidecar_port = 0;
  std::filesystem::path data_root;
  int mode = 0;  // the check kind
  int phase = 0;
  // The account the self-check recorded, and whether a fresh readback runs (business
  // actions are refused meanwhile).
  std::optional<std::int64_t> recorded_account;
  bool fresh_readback = false;
  // Set when a business action was refused during the fresh readback.
  bool business_action_attempted = false;
  // The installed copy the executable runs from.
  std::filesystem::path app_copy;
  // The listener that holds the port until the check's agent server starts on it; -1 once
  // released.
  int port_descriptor = -1;
  // Present only while the native import check runs; absent, the chat check runs.
  std::optional<NativeImportRecord> native_import;
  // The capture case by its number, when the check runs one.
  std::optional<int> scenario;
  // ready, cancel, recovery, read, plan.
  std::array<std::string, 5> fixed_prompts;
  UiCheckReport report;
  std::optional<std::string> session_id;
  std::optional<std::filesystem::path> output_path;
  std::optional<std::filesystem::path> backup_path;
  // The next expected stage of the chat check: 0 in a first process, 9 ("reload_done") in
  // the readback.
  std::uint64_t stage = 0;
  std::uint64_t fixed_turns_sent = 0;
  std::uint64_t abort_commands = 0;
  std::uint64_t meeting_loads = 0;
  std::uint64_t todo_runs = 0;
  std::uint64_t webview_probes = 0;
  // The address of the chat window's last finished page load.
  std::optional<std::string> chat_page_url;
  // The chat check's meeting was loaded since its undo; the page must resume by reloading.
  bool fixture_meeting_loaded = false;
  bool resume_reload = false;
  // The chat check's one native drop of its attachment was dispatched, and whether the last
  // "ready" found the runtime the copy's own.
  bool drop_dispatched = false;
  bool bundle_contained = false;
  // The chat check's to-do run: its id and handle (released when the run ends), and whether it
  // ended done with every to-do done.
  std::optional<std::string> todo_run_id;
  WeakRunHandle todo_run_handle;
  bool todo_run_done = false;
  // Undo calls, and the undo of the chat check's edit at its undo stage.
  std::uint64_t undo_commands = 0;
  bool undo_performed = false;
  // Set by the first finish of the run; a later one is refused.
  bool finish_started = false;

  bool operator==(const UiCheckState&) const = default;
};

struct UiCheckRunRecord {
  bool model_actions_forbidden = false;
  int mode = 0;
  std::filesystem::path data_root;

  bool operator==(const UiCheckRunRecord&) const = default;
};

// A copy taken under the record's lock; none when it does not exist.
std::optional<UiCheckState> ui_check_state();
std::optional<UiCheckRunRecord> ui_check_run_record();

// Runs `inspect` with the state while holding the record's lock (for checks that must see one
// state throughout); false, without calling it, when there is no state.
bool inspect_ui_check_state(const std::function<void(const UiCheckState&)>& inspect);

// Runs `change` on the state under its lock; false, without calling it, when there is none.
bool update_ui_check_state(const std::function<void(UiCheckState&)>& change);

// Closes the listener that holds the check's port, when the state holds one.
void release_ui_check_descriptor();

// Installs (or, with none, removes) the record.
void install_ui_check_state(std::optional<UiCheckState> state);
// Fills the empty slot; false, leaving the installed state alone, when one is there already.
bool install_ui_check_state_once(UiCheckState state);
void install_ui_check_run_record(std::optional<UiCheckRunRecord> record);

}  // namespace quorvil::sealed_case
