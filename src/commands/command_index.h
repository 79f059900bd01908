// The command index: every name the front end may invoke, how it runs and the area it
// belongs to. A name that is not here is no command. The handlers are bound to these
// names in commands/bindings/ (one file per area); a name without a bound handler is
// answered with a rejection saying that it is not available in this build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvil::commands {

// Inline and Sync both run on the thread that delivered the request (Inline: the body is
// in the command surface itself; Sync: it calls a handler of another subsystem); Async
// runs as a detached task of the asynchronous run time.
enum class CommandMode : std::uint8_t { Inline, Sync, Async };

// Decides which of the two function pointers a binding carries. bind_as fills run_on_caller when
// this is true and run_as_task otherwise, leaving the other one null, and CommandTable::dispatch
// asks the same question before it calls through the pointer. Both must keep using this one test,
// or dispatch would call a null pointer. The test names only Async, so a mode added to the
// enumeration would count as running on the caller's thread until this line is changed.
constexpr bool runs_on_caller(CommandMode mode) { return mode != CommandMode::Async; }

// The enumerators have no explicit values, so they count up from 0 in the order written, and that
// number is the position of the area's title in kAreaTitles. Inserting, removing or moving an
// enumerator shifts the ones after it, so the title list must change in the same place. The area
// only groups and labels rows: neither the lookup by name nor the dispatch of a request reads it.
enum class CommandArea : std::uint8_t {
  // Value 0, which is also the area of a value-initialized IndexEntry. Its rows are all Async.
  SelfCheck,
  // Mixes Async and Sync rows and has no Inline one: taking the connection setup, hiding the
  // calendar and the pending, cancel and complete steps of a session request run on the calling
  // thread.
  Calendar,
  // Preparing, requesting and importing are Async, while the three rows that look at, take or
  // dismiss something pending are Inline.
  Sharing,
  // Async throughout, so a handler bound here may return core::Task<R> and await inside.
  Speakers,
  // Async for generating, reading and opening alike.
  StructuredSummaries,
  // Holds get_visual_context_settings, its one Inline row, although that name reads like one of
  // the next area; the remaining rows are Async.
  RecordingVisualControls,
  // Mostly Sync. Listing windows and fetching a source preview are the two Async rows, whereas
  // listing monitors stays Sync.
  VisualContext,
  // Uses all three modes. Most rows are Inline, set_widget_shape is the only Sync one, and the
  // dragging, maximizing, hover and pointer rows are Async.
  Windows,
  // Async throughout, from starting to cancelling, so the thread that delivers such a request does
  // not run the handler's body itself.
  Recording,
  // A single Async row. Its answer travels through the spawned task like that of other Async
  // commands.
  ApplicationExit,
  // The language pair is Sync and the authentication pair is Inline, so the getter and setter of
  // each pair share a mode.
  LanguageAndAuthRouting,
  // Async apart from get_server_base_url and get_billing_host, which are Sync.
  Account,
  // Inline apart from set_asr_transcription_settings, which is Sync although its getter is Inline.
  SpeechAndAgentSettings,
  // Showing and hiding are Sync with one exception, show_devtools_window, which is Inline;
  // resize_macos_profile is the Async row.
  UtilityWindows,
  // Both rows are Inline, so a relayed console line is handled on the thread that delivered it.
  ConsoleRelay,
  // Async throughout, the file pickers and the clipboard reads included.
  Files,
  // Inline throughout. These rows sit in the same index as the others and are looked up and
  // dispatched in the same way.
  TestHooks,
  // Reading states and changing the login item are Inline; requesting a permission, restarting for
  // one and opening the installed application are Async.
  PermissionsAndInstallation,
  // Status, preferences, dismissal and the inactivity warning are Inline; taking notes, setting
  // automatic speaker names and keeping a recording going are Async.
  MeetingDetection,
  // Async apart from get_context_correction_applied, which is Inline.
  Sessions,
  // The largest area, and Async throughout, including the plain reads such as get_todos.
  Todos,
  // Async apart from get_active_transcript_capture, which is Inline; get_transcript itself is
  // Async.
  ContextAndTranscript,
  // Async throughout. send_message and chat_send_message are separate names, and each needs a
  // binding of its own.
  Chat,
  // Inline apart from check_key_file, which is Sync.
  Settings,
  // Async apart from get_memory_settings, which is Inline; its counterpart set_memory_enabled is
  // Async.
  Memory,
  // Sync, except the two rows whose names speak of a recording's template, which are Async.
  // set_summary_template and set_recording_summary_template therefore run differently despite
  // their similar names.
  SummaryTemplates,
  // Async throughout. pipeline_process_session belongs here, while the two pipeline_process_audio
  // names belong to the next area.
  Tools,
  // Value 27, the last valid index into kAreaTitles. An area added after it needs a 29th title and
  // a larger array size there.
  Artifacts,
};

// Titles by position, one for each CommandArea value in the same order; position 2, for instance,
// is Sharing. The compiler rejects more than 28 titles, but with fewer it would fill the end with
// empty views, and it cannot notice two titles that have changed places.
inline constexpr std::array<std::string_view, 28> kAreaTitles = {
    "In-app acceptance check",
    "Session calendar window and calendar connections",
    "Sharing",
    "Speaker names and summary notes",
    "Structured summaries",
    "Recording visual controls",
    "Visual context",
    "Windows, widget, chatbot, incognito, tray and context menu",
    "Recording",
    "Application exit",
    "Language and authentication routing",
    "Account, credits, subscription and issue reports",
    "Speech settings and agent configuration",
    "Utility windows",
    "Front-end console relay and diagnostics",
    "Files, clipboard and images",
    "Test hooks",
    "Capture permissions, login item and installation",
    "Meeting detection, meeting notes and inactivity",
    "Sessions",
    "To-dos, hand-off and agent runs",
    "Context files, corrections and transcript",
    "Edited files, chat, notes and topics",
    "Settings",
    "Vocabulary memory",
    "Summary templates",
    "Tool registry, runtime check and voice",
    "Artifacts, pipeline entry points and office runtime",
};


// Uses the enumerator's number directly as the index: Memory is 24, which gives "Vocabulary
// memory". There is no bounds check, so the argument must be a declared enumerator and not a
// number cast from elsewhere.
constexpr std::string_view area_title(CommandArea area) { return kAreaTitles[static_cast<std::size_t>(area)]; }

// One row of the index. It must stay usable in constant expressions and constructible without
// arguments, because bind falls back on IndexEntry{} when it reads the mode of a name that was not
// found.
struct IndexEntry {
  // A view of a string literal, which lives as long as the program; CommandTable copies the view
  // and not the characters. It is matched byte for byte, so case and underscores count.
  std::string_view name;
  // The one place where a command's mode is chosen: bind copies it into the binding. Changing it
  // here also changes which wrapper is instantiated for the handler.
  CommandMode mode;
  CommandArea area;
};

namespace index_detail {
using enum CommandMode;
using enum CommandArea;

// The size is written out and must equal the number of rows. A surplus row fails to compile, but a
// missing one leaves a value-initialized entry at the end, with an empty name, Inline and
// SelfCheck. Each name should appear once, since lookups stop at the first match and a second row
// of that name would stay unbound. Row order matters only among names of equal length, where
// CommandTable keeps it. The using-declarations above allow the short mode and area names and keep
// them inside index_detail.
inline constexpr std::array<IndexEntry, 258> kEntries = {{
    // In-app acceptance check
    {"standalone_ui_fixture", Async, SelfCheck},
    {"standalone_ui_progress", Async, SelfCheck},
    {"standalone_recording_ui_fixture", Async, SelfCheck},
    {"standalone_whole_monitor_fixture", Async, SelfCheck},
    {"standalone_session_workflow_fixture", Async, SelfCheck},
    {"standalone_settings_recovery_fixture", Async, SelfCheck},
    {"standalone_native_import_fixture", Async, SelfCheck},
    // Session calendar window and calendar connections
    {"list_session_calendar_events", Async, Calendar},
    {"get_calendar_connection_scope", Async, Calendar},
    {"can_offer_calendar_connection", Async, Calendar},
    {"get_calendar_integration_preview", Async, Calendar},
    {"connect_calendar_integration", Async, Calendar},
    {"refresh_calendar_integration", Async, Calendar},
    {"list_calendar_integration_history", Async, Calendar},
    {"disconnect_calendar_integration", Async, Calendar},
    {"set_calendar_current_session", Async, Calendar},
    {"show_session_calendar", Async, Calendar},
    {"take_calendar_connection_setup", Sync, Calendar},
    {"hide_session_calendar", Sync, Calendar},
    {"request_open_calendar_session", Async, Calendar},
    {"pending_calendar_session", Sync, Calendar},
    {"cancel_calendar_session_request", Sync, Calendar},
    {"complete_calendar_session_request", Sync, Calendar},
    // Sharing
    {"prepare_session_share", Async, Sharing},
    {"prepare_summary_preview_share", Async, Sharing},
    {"prepare_visual_report_share", Async, Sharing},
    {"sharing_request", Async, Sharing},
    {"import_session_delivery", Async, Sharing},
    {"import_public_artifact", Async, Sharing},
    {"pending_shared_artifact", Inline, Sharing},
    {"take_pending_visual_report_share", Inline, Sharing},
    {"dismiss_shared_artifact", Inline, Sharing},
    // Speaker names and summary notes
    {"get_speaker_names", Async, Speakers},
    {"assign_speaker_names", Async, Speakers},
    {"update_summary_note", Async, Speakers},
    {"regenerate_speaker_summary", Async, Speakers},
    // Structured summaries
    {"generate_structured_summary", Async, StructuredSummaries},
    {"get_structured_summary", Async, StructuredSummaries},
    {"open_structured_summary", Async, StructuredSummaries},
    // Recording visual controls
    {"get_visual_context_settings", Inline, RecordingVisualControls},
    {"get_recording_visual_controls", Async, RecordingVisualControls},
    {"set_recording_ai_screenshots", Async, RecordingVisualControls},
    {"set_recording_screenshot_source", Async, RecordingVisualControls},
    {"capture_manual_screenshot", Async, RecordingVisualControls},
    // Visual context
    {"get_visual_context_status", Sync, VisualContext},
    {"list_visual_context_monitors", Sync, VisualContext},
    {"list_visual_context_windows", Async, VisualContext},
    {"get_visual_context_source_preview", Async, VisualContext},
    {"get_visual_references", Sync, VisualContext},
    {"get_visual_test_report", Sync, VisualContext},
    {"read_visual_image", Sync, VisualContext},
    {"open_visual_image", Sync, VisualContext},
    {"remove_visual_image", Sync, VisualContext},
    // Windows, widget, chatbot, incognito, tray and context menu
    {"greet", Inline, Windows},
    {"get_ui_state", Inline, Windows},
    {"set_widget_position", Inline, Windows},
    {"reanchor_widget", Inline, Windows},
    {"show_chatbot", Inline, Windows},
    {"toggle_chatbot", Inline, Windows},
    {"hide_chatbot", Inline, Windows},
    {"force_hide_chatbot", Inline, Windows},
    {"enter_incognito_mode", Inline, Windows},
    {"is_incognito_mode", Inline, Windows},
    {"update_tray_status_icon", Inline, Windows},
    {"show_context_menu", Inline, Windows},
    {"hide_context_menu", Inline, Windows},
    {"start_widget_drag", Async, Windows},
    {"get_chatbot_maximized", Async, Windows},
    {"toggle_chatbot_maximize", Async, Windows},
    {"desktop_hover_ready", Async, Windows},
    {"widget_pointer_pressed", Async, Windows},
    {"set_widget_shape", Sync, Windows},
    // Recording
    {"set_recording", Async, Recording},
    {"start_recording", Async, Recording},
    {"pause_recording", Async, Recording},
    {"resume_recording", Async, Recording},
    {"cancel_recording", Async, Recording},
    {"stop_recording", Async, Recording},
    {"finish_recording", Async, Recording},
    {"capture_from_device", Async, Recording},
    // Application exit
    {"exit_app", Async, ApplicationExit},
    // Language and authentication routing
    {"get_language", Sync, LanguageAndAuthRouting},
    {"set_language", Sync, LanguageAndAuthRouting},
    {"get_auth_runtime_config", Inline, LanguageAndAuthRouting},
    {"set_auth_runtime_config", Inline, LanguageAndAuthRouting},
    // Account, credits, subscription and issue reports
    {"start_login", Async, Account},
    {"logout", Async, Account},
    {"apply_redemption", Async, Account},
    {"auth_status", Async, Account},
    {"get_topup_info", Async, Account},
    {"get_recharge_tiers", Async, Account},
    {"quote_topup_amount", Async, Account},
    {"request_topup_payment", Async, Account},
    {"get_subscription_status", Async, Account},
    {"create_subscription_portal", Async, Account},
    {"change_subscription", Async, Account},
    {"get_subscription_plans", Async, Account},
    {"create_subscription_checkout", Async, Account},
    {"get_server_base_url", Sync, Account},
    {"get_billing_host", Sync, Account},
    {"get_avatar_data_uri", Async, Account},
    {"prepare_issue_report", Async, Account},
    {"submit_issue_report", Async, Account},
    {"claim_free_credit", Async, Account},
    {"submit_waitlist", Async, Account},
    // Speech settings and agent configuration
    {"get_asr_transcription_settings", Inline, SpeechAndAgentSettings},
    {"set_asr_transcription_settings", Sync, SpeechAndAgentSettings},
    {"get_override_global_opencode_config", Inline, SpeechAndAgentSettings},
    {"set_override_global_opencode_config", Inline, SpeechAndAgentSettings},
    // Utility windows
    {"show_settings_window", Sync, UtilityWindows},
    {"hide_settings_window", Sync, UtilityWindows},
    {"show_profile_window", Sync, UtilityWindows},
    {"hide_profile_window", Sync, UtilityWindows},
    {"resize_macos_profile", Async, UtilityWindows},
    {"show_devtools_window", Inline, UtilityWindows},
    {"hide_devtools_window", Sync, UtilityWindows},
    // Front-end console relay and diagnostics
    {"relay_console_log", Inline, ConsoleRelay},
    {"get_diagnostics_enabled", Inline, ConsoleRelay},
    // Files, clipboard and images
    {"open_file", Async, Files},
    {"pick_files", Async, Files},
    {"open_folder", Async, Files},
    {"pick_file", Async, Files},
    {"read_clipboard_file_paths", Async, Files},
    {"save_pasted_image", Async, Files},
    {"read_image_as_data_url", Async, Files},
    {"pick_audio_file", Async, Files},
    {"undo_file_edit", Async, Files},
    // Test hooks
    {"test_set_anchor_state", Inline, TestHooks},
    {"test_add_todo", Inline, TestHooks},
    {"test_add_all_todos", Inline, TestHooks},
    {"test_add_transcript", Inline, TestHooks},
    {"test_add_notes", Inline, TestHooks},
    {"test_add_edited_file", Inline, TestHooks},
    {"test_clear_all", Inline, TestHooks},
    // Capture permissions, login item and installation
    {"open_capture_permission_settings", Inline, PermissionsAndInstallation},
    {"get_capture_permissions", Inline, PermissionsAndInstallation},
    {"get_launch_at_login", Inline, PermissionsAndInstallation},
    {"set_launch_at_login", Inline, PermissionsAndInstallation},
    {"request_capture_permission", Async, PermissionsAndInstallation},
    {"restart_for_capture_permissions", Async, PermissionsAndInstallation},
    {"get_update_install_location", Inline, PermissionsAndInstallation},
    {"open_installed_quorvil", Async, PermissionsAndInstallation},
    // Meeting detection, meeting notes and inactivity
    {"get_meeting_detection_status", Inline, MeetingDetection},
    {"dismiss_meeting_detection", Inline, MeetingDetection},
    {"take_meeting_notes", Async, MeetingDetection},
    {"set_meeting_detection_preferences", Inline, MeetingDetection},
    {"set_automatic_speaker_names", Async, MeetingDetection},
    {"get_recording_inactivity_warning", Inline, MeetingDetection},
    {"keep_recording_after_inactivity", Async, MeetingDetection},
    // Sessions
    {"get_session", Async, Sessions},
    {"get_session_by_id", Async, Sessions},
    {"list_sessions", Async, Sessions},
    {"create_session", Async, Sessions},
    {"prepare_session_for_interaction", Async, Sessions},
    {"prepare_new_session", Async, Sessions},
    {"import_recording", Async, Sessions},
    {"probe_import_video", Async, Sessions},
    {"retry_batch_transcription", Async, Sessions},
    {"load_session", Async, Sessions},
    {"delete_session", Async, Sessions},
    {"rename_session", Async, Sessions},
    {"open_session_folder", Async, Sessions},
    {"export_meeting_docx", Async, Sessions},
    {"get_context_correction_applied", Inline, Sessions},
    // To-dos, hand-off and agent runs
    {"get_todos", Async, Todos},
    {"preview_agent_handoff", Async, Todos},
    {"get_agent_handoff_availability", Async, Todos},
    {"prepare_agent_handoff", Async, Todos},
    {"open_agent_handoff", Async, Todos},
    {"get_todos_by_session", Async, Todos},
    {"add_todo", Async, Todos},
    {"update_todo", Async, Todos},
    {"remove_todo", Async, Todos},
    {"clear_todos", Async, Todos},
    {"execute_todo", Async, Todos},
    {"retry_todo", Async, Todos},
    {"skip_todo", Async, Todos},
    {"start_agent_run", Async, Todos},
    {"cancel_run", Async, Todos},
    {"recorrect_todos", Async, Todos},
    {"rebind_todo", Async, Todos},
    {"reorder_todos", Async, Todos},
    {"detach_todo_group_file", Async, Todos},
    {"move_todo_to_group", Async, Todos},
    {"attach_file_to_todo_group", Async, Todos},
    {"notify_file_drop", Async, Todos},
    // Context files, corrections and transcript
    {"add_context_files", Async, ContextAndTranscript},
    {"remove_context_file", Async, ContextAndTranscript},
    {"recorrect_session", Async, ContextAndTranscript},
    {"rebuild_summary_citations", Async, ContextAndTranscript},
    {"summary_preview_displayed", Async, ContextAndTranscript},
    {"get_context_files", Async, ContextAndTranscript},
    {"get_transcript", Async, ContextAndTranscript},
    {"get_active_transcript_capture", Inline, ContextAndTranscript},
    // Edited files, chat, notes and topics
    {"get_edited_files", Async, Chat},
    {"chat_send_message", Async, Chat},
    {"send_message", Async, Chat},
    {"save_chat_messages", Async, Chat},
    {"abort_chat", Async, Chat},
    {"warmup_opencode", Async, Chat},
    {"update_note", Async, Chat},
    {"update_topic", Async, Chat},
    // Settings
    {"get_settings", Inline, Settings},
    {"get_dev_mode", Inline, Settings},
    {"check_key_file", Sync, Settings},
    {"set_capture_source", Inline, Settings},
    {"set_never_show_context_file_prompt", Inline, Settings},
    {"set_show_composer_hints", Inline, Settings},
    // Vocabulary memory
    {"preview_memory_correction", Async, Memory},
    {"apply_memory_correction", Async, Memory},
    {"get_memory_settings", Inline, Memory},
    {"get_session_memory", Async, Memory},
    {"change_session_vocabulary", Async, Memory},
    {"get_memory_entry_details", Async, Memory},
    {"set_memory_enabled", Async, Memory},
    {"open_memory_file", Async, Memory},
    {"add_memory_entry", Async, Memory},
    {"edit_memory_entry", Async, Memory},
    {"remove_memory_entry", Async, Memory},
    {"undo_memory_change", Async, Memory},
    {"dismiss_memory_notice", Async, Memory},
    // Summary templates
    {"open_summary_template", Sync, SummaryTemplates},
    {"reveal_summary_template", Sync, SummaryTemplates},
    {"get_summary_templates", Sync, SummaryTemplates},
    {"get_recording_summary_templates", Async, SummaryTemplates},
    {"set_recording_summary_template", Async, SummaryTemplates},
    {"set_summary_template", Sync, SummaryTemplates},
    {"create_summary_template", Sync, SummaryTemplates},
    {"get_summary_template_action_items", Sync, SummaryTemplates},
    {"set_summary_template_action_items", Sync, SummaryTemplates},
    // Tool registry, runtime check and voice
    {"check_runtime", Async, Tools},
    {"transcribe_voice", Async, Tools},
    {"mcp_get_capabilities", Async, Tools},
    {"mcp_list_tools", Async, Tools},
    {"mcp_get_tool", Async, Tools},
    {"mcp_call_tool", Async, Tools},
    {"mcp_call_tool_json", Async, Tools},
    {"mcp_capture_start", Async, Tools},
    {"mcp_capture_stop", Async, Tools},
    {"mcp_task_extract", Async, Tools},
    {"mcp_skills_list", Async, Tools},
    {"mcp_skills_execute", Async, Tools},
    {"mcp_asr_transcribe", Async, Tools},
    {"mcp_pipeline_process", Async, Tools},
    {"pipeline_process_session", Async, Tools},
    // Artifacts, pipeline entry points and office runtime
    {"save_audio_blob", Sync, Artifacts},
    {"pipeline_process_audio", Async, Artifacts},
    {"pipeline_process_audio_for_session", Async, Artifacts},
    {"submit_transcript", Async, Artifacts},
    {"opencode_stream_events", Async, Artifacts},
    {"approve_and_execute", Async, Artifacts},
    {"get_session_artifacts", Sync, Artifacts},
    {"regenerate_downstream", Sync, Artifacts},
    {"ipc_supersede_artifact", Sync, Artifacts},
    {"ipc_get_artifact", Sync, Artifacts},
    {"ipc_list_artifacts", Sync, Artifacts},
    {"get_office_runtime_status", Sync, Artifacts},
    {"retry_office_runtime_download", Async, Artifacts},
}};
}  // namespace index_detail

// Gives the rows a name outside index_detail without copying them. The size is part of the type,
// so this number and the one on kEntries must change together or the reference does not bind.
inline constexpr const std::array<IndexEntry, 258>& kCommandIndex = index_detail::kEntries;

// The index entry of `name`, at compile time; none for a name that is no command.
consteval std::optional<IndexEntry> index_entry(std::string_view name) {
  // A plain scan from the first row is enough here: the function is consteval, so its cost falls
  // on compilation and never on a request.
  for (const auto& entry : kCommandIndex) {
    // Returns a copy of the whole row, so that bind can take the mode from it in a constant
    // expression.
    if (entry.name == name) return entry;
  }
  // bind turns this empty result into a compile error through its static_assert.
  return std::nullopt;
}

}  // namespace quorvil::commands
