// What the self-checks answer at the product's seam (host/check_seam.h). Each hook's answer is
// defined beside the check it serves (product_seam_*.cpp).
#pragma once

#include <memory>

#include "host/check_seam.h"

namespace quorvil::selfcheck {

class ProductSeam final : public host::CheckSeam {
 public:
  // The UI self-check's process-wide state: the agent server, chat and actions it watches
  std::optional<host::AgentServerBinding> agent_server_binding() override;
  std::optional<std::string_view> refuse_isolated_agent_work(const std::filesystem::path& root) override;
  bool agent_work_confined() override;
  std::optional<std::string_view> refuse_confined_agent_work(std::uint16_t port) override;
  void release_agent_port() override;
  bool skip_agent_warmup() override;
  std::optional<std::string> refuse_business_action() override;
  void observe_chat_message(const host::ChatMessageSighting& message, std::optional<std::int64_t> active_account) override;
  void observe_chat_event(const host::ChatEventPayload& payload) override;
  void observe_chat_stop(std::string_view session_id, const std::optional<std::string>& run_id) override;
  void observe_chat_cancel_delivered(std::string_view session_id, const std::optional<std::string>& run_id) override;
  void observe_file_undo(std::string_view session_id) override;
  void observe_meeting_loaded(std::string_view session_id) override;
  void observe_agent_run_started(std::string_view run_id, std::string_view session_id,
                                 std::weak_ptr<const void> lifetime) override;
  void observe_agent_run_finished(std::string_view run_id, std::string_view session_id, bool all_done) override;
  bool screenshot_own_window_only() override;
  bool keep_login_item_untouched() override;

  // The application's start, its pages and its windows (product_seam_app.cpp).
  void start_beside_first_windows(const host::AppHandle& app) override;
  std::vector<shell::PrivateScheme> private_page_schemes() override;
  void observe_page_loaded(host::AppHandle app, std::string_view window, std::string_view url) override;
  void observe_files_dropped(std::string_view window, std::span<const std::string> paths) override;
  std::optional<std::uint64_t> admit_file_choice(std::string_view window) override;
  void observe_files_chosen(std::uint64_t ticket, std::span<const std::string> chosen) override;
  void observe_screen_context_registered() override;
  std::optional<std::filesystem::path> watched_run_root() override;
  int settle_exit_status(int status) override;
};

std::unique_ptr<host::CheckSeam> make_product_seam();

}  // namespace quorvil::selfcheck
