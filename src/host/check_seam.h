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

#include "host/app_handle.h"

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
  // Screenshots are taken of the program's own capture window only.
  virtual bool screenshot_own_window_only();
  // The login item is neither read nor changed.
  virtual bool keep_login_item_untouched();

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
};

// The installed seam, or one whose hooks all give the product's own answer.
CheckSeam& check_seam();
// Once, by the process entry before any task runs; a second call replaces nothing.
void install_check_seam(std::unique_ptr<CheckSeam> seam);

}  // namespace quorvil::host
