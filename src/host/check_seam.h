// The one way the product reaches its self-checks. The product declares here what a check may
// watch or refuse; the self-check layer implements it and the process entry installs that
// implementation once, before any command runs. Until then every hook gives the product's own
// answer: nothing is watched, nothing refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/capture_monitor.h"
#include "core/error.h"
#include "core/json.h"
#include "core/json_value.h"
#include "core/screen_frame.h"
#include "host/app_handle.h"

namespace quorvil::platform {
class ScreenSource;
}  // namespace quorvil::platform

namespace quorvil::host {

struct ChatEventPayload;

// One chat message as the turn reports it, right after it made the run id.
struct ChatMessageSighting {
  std::string run_id;
  std::string meeting_id;
  std::string client_message_id;  // empty when the request carried none
  std::string text;
  std::vector<std::string> file_paths;
};

// The agent server a watched run binds the program to: the port it must listen on and, when
// its messages must stay inside one data root, that root and whether they may use file tools.
struct AgentServerBinding {
  std::uint16_t port = 0;
  std::optional<std::string> isolated_root;
  bool file_tools = false;
};

// What a check that watches a sharing request keeps from the request's admission to its reply.
struct SharingTicket {
  bool watched = false;
  std::uint32_t detail = 0;
};

// The meeting commands' guard
// The user actions on a meeting that a check may refuse before the command acts and watch the
// outcome of after.
enum class MeetingAction : std::uint8_t {
  StartRecording,
  EnableAiScreenshots,
  ManualScreenshot,
  PauseRecording,
  ResumeRecording,
  FinishRecording,
  DisableAiScreenshots,
  LoadSession,
};

// What a check that admitted an action hands its command; the command only carries it back
// with the outcome.
struct ActionTicket {
  std::uint8_t holder = 0;
  std::uint64_t sequence = 0;
  MeetingAction action = MeetingAction::StartRecording;
};

// A part of a final live update as the live transcription cut it: its id (which begins with
// its capture run's id), its text and the end of its speech in milliseconds.
struct SpeechPartView {
  std::string_view id;
  std::string_view text;
  std::uint64_t end_ms = 0;
};

class CheckSeam {
 public:
  virtual ~CheckSeam() = default;

  // What a watched run of the whole program sees of its agent server, its chat, its to-do runs
  // and its undos, and which of the agent's actions and login-item changes it holds back
  virtual std::optional<AgentServerBinding> agent_server_binding();
  // None while agent work inside `root` may go on, else the refusal's code.
  virtual std::optional<std::string_view> refuse_isolated_agent_work(const std::filesystem::path& root);
  // Whether agent work is confined to one server; if so, the refusal's code for the one on `port`.
  virtual bool agent_work_confined();
  virtual std::optional<std::string_view> refuse_confined_agent_work(std::uint16_t port);
  // The agent server is about to listen on the bound port: whatever held it lets go.
  virtual void release_agent_port();
  // A run that only reopens what an earlier one stored starts no agent server.
  virtual bool skip_agent_warmup();
  // None when an action of the agent or the chat (an agent run, a chat turn or its stop, an
  // undo) may go on, else the refusal it fails with.
  virtual std::optional<std::string> refuse_agent_action();
  virtual void observe_chat_message(const ChatMessageSighting& message, std::optional<std::int64_t> active_account);
  // Every "chat:event" payload, before it is sent.
  virtual void observe_chat_event(const ChatEventPayload& payload);
  // The page asked to stop a meeting's turn; then the cancel reached a running turn.
  virtual void observe_chat_stop(std::string_view session_id, const std::optional<std::string>& run_id);
  virtual void observe_chat_cancel_delivered(std::string_view session_id, const std::optional<std::string>& run_id);
  virtual void observe_file_undo(std::string_view session_id);
  // A to-do run began (`lifetime` expires when it ends); it ended, with every to-do done or not.
  virtual void observe_agent_run_started(std::string_view run_id, std::string_view session_id,
                                         std::weak_ptr<const void> lifetime);
  virtual void observe_agent_run_finished(std::string_view run_id, std::string_view session_id, bool all_done);
  // The login item is neither read nor changed.
  virtual bool keep_login_item_untouched();

  // The screen capture's and the screen context's steps a check may watch or answer
  // A screenshot of `monitor` for the meeting `session_id`, as `screen` shows it to the program
  // of `own_pid`: answered here in the display's place (a frame or a refusal), or, with none,
  // taken from the display.
  virtual std::optional<core::Result<core::CapturedScreenFrame>> answer_display_screenshot(
      const AppHandle& app, platform::ScreenSource* screen, std::int32_t own_pid, std::string_view session_id,
      const core::CaptureMonitor& monitor);
  // The display that stands for the automatic screenshot source of the meeting `session_id`;
  // none: the source is resolved as chosen.
  virtual std::optional<core::CaptureMonitor> automatic_screenshot_display(std::string_view session_id);
  // The capture loop kept a screen sample of the meeting, taken at `captured_at_ms` (Unix ms).
  virtual void observe_screen_sample(const AppHandle& app, std::string_view session_id,
                                     std::uint64_t captured_at_ms);
  // The meeting's screen context started, its decisions going to the Zav model by default or not.
  virtual void observe_screen_context_start(std::string_view session_id, bool zav_by_default);
  // A decision of the meeting's screen context (the Zav model's or not) stored references of
  // these transcript lines.
  virtual void observe_screen_decision(std::string_view session_id, bool zav,
                                       const std::vector<std::string>& transcript_ids);
  // The visual context's writer committed these image files.
  virtual void observe_saved_screenshots(const std::vector<std::string>& image_files);
  // The UI self-check's stages that drive the front end (the session workflows, the settings
  // recovery): their refusal of business actions and their watch of meeting loads, the calendar
  // and sharing; and the case record's and the marked root's answers to the product.
  // Before a business action (recording, its screen context, an agent run, a chat turn): none
  // when it may go on, else the refusal it fails with.
  virtual std::optional<std::string> refuse_business_action();
  // Before a meeting is loaded (the calendar's request and the account scope it was asked in, if
  // any): none when the load may go on, else the refusal the command fails with.
  virtual std::optional<std::string> admit_meeting_load(std::string_view session_id,
                                                        const std::optional<std::string>& account_scope,
                                                        const std::optional<std::string>& calendar_request_id);
  // After that meeting was loaded.
  virtual void observe_meeting_loaded(std::string_view session_id, const std::optional<std::string>& account_scope,
                                      const std::optional<std::string>& calendar_request_id);
  // The calendar window was asked to open; a meeting of it was asked to open in the chat
  // window; that request was answered (with an error or not).
  virtual void observe_calendar_opened();
  virtual void observe_calendar_meeting_request(std::string_view session_id, std::string_view account_scope,
                                                std::string_view request_id);
  virtual void observe_calendar_request_answered(std::string_view session_id, std::string_view request_id,
                                                 bool error);
  // A meeting was packed for a share dialog.
  virtual void observe_share_preparation(std::string_view session_id, std::int64_t expected_user_id);
  // Before a sharing request does anything: none when it may go on, else its refusal.
  virtual std::optional<std::string> refuse_sharing_request();
  // Before a checked sharing request is sent: its ticket (not watched when no check looks at
  // it), or the refusal that becomes the command's error.
  virtual core::Result<SharingTicket> admit_sharing_request(std::string_view operation, std::string_view id,
                                                            const std::optional<core::Json>& body,
                                                            std::int64_t expected_user_id);
  // A sharing reply's status arrived; a watched request's outcome, against the sharing server's
  // public base at `now` (seconds since the epoch).
  virtual void observe_sharing_reply(int status);
  virtual void observe_sharing_outcome(const SharingTicket& ticket, std::string_view operation,
                                       const core::Result<core::Json>& result, std::string_view public_base,
                                       std::int64_t now);
  // A capture failure raised on purpose by a test build's controlled fault is handled (else it
  // is ignored).
  virtual bool handles_controlled_capture_fault();

  // The meeting commands' guard
  // Asked before the command acts; `meeting` is the meeting it acts on (none for a start). A
  // refusal is the command's error as it is; a ticket is given back to `record_meeting_action`.
  // The product admits every action without a ticket.
  virtual core::Result<std::optional<ActionTicket>> guard_meeting_action(MeetingAction action,
                                                                        std::optional<std::string_view> meeting);
  // Told after the command acted; `meeting` is the meeting it ended with (for a start, the new
  // one). The product does nothing.
  virtual void record_meeting_action(const std::optional<ActionTicket>& ticket, std::optional<std::string_view> meeting,
                                     bool succeeded);
  // The application's start, its pages and its windows, as the process's top sets them up.
  // The set-up step after the first windows are laid out: what is to run beside them starts.
  virtual void start_beside_first_windows(const AppHandle& app);
  // Pages the shell serves under schemes of their own, beyond the application's.
  virtual std::vector<shell::PrivateScheme> private_page_schemes();
  // A window's page finished loading `url`.
  virtual void observe_page_loaded(AppHandle app, std::string_view window, std::string_view url);
  // Files dropped on a window; the drop does nothing else.
  virtual void observe_files_dropped(std::string_view window, std::span<const std::string> paths);
  // The composer's file chooser: a ticket for its call before it is shown (none: nothing
  // watches it), then what it answered for that ticket.
  virtual std::optional<std::uint64_t> admit_file_choice(std::string_view window);
  virtual void observe_files_chosen(std::uint64_t ticket, std::span<const std::string> chosen);
  // The screen context is registered: a meeting's stored screenshots can be read from now on.
  virtual void observe_screen_context_registered();
  // The folder a watched run of the whole program keeps its data in (none: no run is watched);
  // such a run hands itself to no other instance and shows its pages without stored profiles.
  virtual std::optional<std::filesystem::path> watched_run_root();
  // The status the process ends with, after the shell's loop ended with `status`.
  virtual int settle_exit_status(int status);

  // What the recording checks watch of the live transcription: its final speech and its lines
  // A final update with words of a meeting's capture run, as the parts it was cut into.
  virtual void observe_final_speech(std::string_view meeting_id, std::string_view capture_run_id,
                                    const std::vector<SpeechPartView>& parts);
  // A "transcript:line" payload, just after it was delivered to the front end.
  virtual void observe_live_line(const core::Json& payload);
};

// The installed seam, or one whose hooks all give the product's own answer.
CheckSeam& check_seam();
// Once, by the process entry before any task runs; a second call replaces nothing.
void install_check_seam(std::unique_ptr<CheckSeam> seam);

}  // namespace quorvil::host
