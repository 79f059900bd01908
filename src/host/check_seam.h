// The one way the product reaches its self-checks. The product declares here what a check may
// watch or refuse; the self-check layer implements it and the process entry installs that
// implementation once, before any command runs. Until then every hook gives the product's own
// answer: nothing is watched, nothing refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/capture_monitor.h"
#include "core/error.h"
#include "core/json_value.h"
#include "core/screen_frame.h"

namespace quorvil::platform {
class ScreenSource;
}  // namespace quorvil::platform

namespace quorvil::host {

struct AppHandle;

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

  // What a watched run of the whole program sees of its agent server, its chat, its to-do runs,
  // its undo and meeting loads, and which business actions and login-item changes it holds back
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
  // None when a business action (an agent run, a chat turn or its stop, an undo) may go on.
  virtual std::optional<std::string> refuse_business_action();
  virtual void observe_chat_message(const ChatMessageSighting& message, std::optional<std::int64_t> active_account);
  // Every "chat:event" payload, before it is sent.
  virtual void observe_chat_event(const ChatEventPayload& payload);
  // The page asked to stop a meeting's turn; then the cancel reached a running turn.
  virtual void observe_chat_stop(std::string_view session_id, const std::optional<std::string>& run_id);
  virtual void observe_chat_cancel_delivered(std::string_view session_id, const std::optional<std::string>& run_id);
  virtual void observe_file_undo(std::string_view session_id);
  virtual void observe_meeting_loaded(std::string_view session_id);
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
