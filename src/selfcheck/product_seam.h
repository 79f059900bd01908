// What the self-checks answer at the product's seam (host/check_seam.h). Each hook's answer is
// defined beside the check it serves (product_seam_*.cpp).
#pragma once

#include <memory>

#include "host/check_seam.h"

namespace quorvil::selfcheck {

// Holds no fields of its own: hooks such as watched_run_root read the process-wide state of the
// running check, so a new instance neither brings nor loses anything. The hooks that return void
// give the caller no verdict to act on; those that return an optional or a Result do.
class ProductSeam final : public host::CheckSeam {
 public:
  // The UI self-check's process-wide state: the agent server, chat and actions it watches
  std::optional<host::AgentServerBinding> agent_server_binding() override;
  std::optional<std::string_view> refuse_isolated_agent_work(const std::filesystem::path& root) override;
  bool agent_work_confined() override;
  std::optional<std::string_view> refuse_confined_agent_work(std::uint16_t port) override;
  void release_agent_port() override;
  bool skip_agent_warmup() override;
  std::optional<std::string> refuse_agent_action() override;
  void observe_chat_message(const host::ChatMessageSighting& message, std::optional<std::int64_t> active_account) override;
  void observe_chat_event(const host::ChatEventPayload& payload) override;
  void observe_chat_stop(std::string_view session_id, const std::optional<std::string>& run_id) override;
  void observe_chat_cancel_delivered(std::string_view session_id, const std::optional<std::string>& run_id) override;
  void observe_file_undo(std::string_view session_id) override;
  // The weak pointer lets the hook notice that the run's object is gone without keeping it alive.
  void observe_agent_run_started(std::string_view run_id, std::string_view session_id,
                                 std::weak_ptr<const void> lifetime) override;
  void observe_agent_run_finished(std::string_view run_id, std::string_view session_id, bool all_done) override;
  bool keep_login_item_untouched() override;
  // The screen capture's and the screen context's steps (product_seam_screen.cpp)
  std::optional<core::Result<core::CapturedScreenFrame>> answer_display_screenshot(
      const host::AppHandle& app, platform::ScreenSource* screen, std::int32_t own_pid, std::string_view session_id,
      const core::CaptureMonitor& monitor) override;
  std::optional<core::CaptureMonitor> automatic_screenshot_display(std::string_view session_id) override;
  void observe_screen_sample(const host::AppHandle& app, std::string_view session_id,
                             std::uint64_t captured_at_ms) override;
  void observe_screen_context_start(std::string_view session_id, bool zav_by_default) override;
  void observe_screen_decision(std::string_view session_id, bool zav,
                               const std::vector<std::string>& transcript_ids) override;
  void observe_saved_screenshots(const std::vector<std::string>& image_files) override;
  // The UI self-check's stages that drive the front end, its case record and its marked root
  // (product_seam_stages.cpp).
  std::optional<std::string> refuse_business_action() override;
  std::optional<std::string> admit_meeting_load(std::string_view session_id,
                                                const std::optional<std::string>& account_scope,
                                                const std::optional<std::string>& calendar_request_id) override;
  // Takes the same three values as admit_meeting_load, so a load can be matched with its
  // admission.
  void observe_meeting_loaded(std::string_view session_id, const std::optional<std::string>& account_scope,
                              const std::optional<std::string>& calendar_request_id) override;
  void observe_calendar_opened() override;
  void observe_calendar_meeting_request(std::string_view session_id, std::string_view account_scope,
                                        std::string_view request_id) override;
  // The session and request ids match the answer to observe_calendar_meeting_request; the account
  // scope is passed only there.
  void observe_calendar_request_answered(std::string_view session_id, std::string_view request_id,
                                         bool error) override;
  void observe_share_preparation(std::string_view session_id, std::int64_t expected_user_id) override;
  // Is told nothing about the request, so its answer can rest only on the state of the check;
  // admit_sharing_request gets the operation, id and body.
  std::optional<std::string> refuse_sharing_request() override;
  // Answers either a ticket or an error, with no third case. The ticket is what
  // observe_sharing_outcome takes along with the result.
  core::Result<host::SharingTicket> admit_sharing_request(std::string_view operation, std::string_view id,
                                                          const std::optional<core::Json>& body,
                                                          std::int64_t expected_user_id) override;
  void observe_sharing_reply(int status) override;
  void observe_sharing_outcome(const host::SharingTicket& ticket, std::string_view operation,
                               const core::Result<core::Json>& result, std::string_view public_base,
                               std::int64_t now) override;
  bool handles_controlled_capture_fault() override;
  // The sealed cases' guard of the meeting commands (product_seam_commands.cpp)
  core::Result<std::optional<host::ActionTicket>> guard_meeting_action(
      host::MeetingAction action, std::optional<std::string_view> meeting) override;
  // Takes the optional ticket in the form guard_meeting_action answers it, so an action let
  // through without one can be recorded too.
  void record_meeting_action(const std::optional<host::ActionTicket>& ticket, std::optional<std::string_view> meeting,
                             bool succeeded) override;

  // The application's start, its pages and its windows (product_seam_app.cpp).
  void start_beside_first_windows(const host::AppHandle& app) override;
  // Holds at most one scheme, and is empty unless a UI check is active, its scenario names a case
  // and that case has a fixture scheme. The handler keeps its own copy of the case.
  std::vector<shell::PrivateScheme> private_page_schemes() override;
  // Acts on the "chatbot" window, and on "session-calendar", "settings" and "profile" only while
  // the check that drives them is active. The chat page's address is stored before it is tested,
  // so a foreign page is recorded but starts no driver. A local host must be given by name:
  // "localhost" with a port passes because the port is cut off, while a numeric loopback address
  // does not.
  void observe_page_loaded(host::AppHandle app, std::string_view window, std::string_view url) override;
  void observe_files_dropped(std::string_view window, std::span<const std::string> paths) override;
  // The ticket ties this call of the chooser to observe_files_chosen, which passes it on with the
  // chosen paths to be judged.
  std::optional<std::uint64_t> admit_file_choice(std::string_view window) override;
  void observe_files_chosen(std::uint64_t ticket, std::span<const std::string> chosen) override;
  // Only installs a loader. The screenshots' evidence is read later, when the loader is called
  // with a session id.
  void observe_screen_context_registered() override;
  // None outside a UI check, else that check's data root.
  std::optional<std::filesystem::path> watched_run_root() override;
  // Changes a status only from 0 to 1, and only in a UI check that has not passed; a 3 stays 3.
  // When there is a capture case, its own `passed` decides in place of the report's.
  int settle_exit_status(int status) override;

  // The recording checks' watch of the live transcription (product_seam_recording.cpp)
  void observe_final_speech(std::string_view meeting_id, std::string_view capture_run_id,
                            const std::vector<host::SpeechPartView>& parts) override;
  void observe_live_line(const core::Json& payload) override;
};

// Returned as the host's interface, so the caller need not know ProductSeam.
std::unique_ptr<host::CheckSeam> make_product_seam();

}  // namespace quorvil::selfcheck
