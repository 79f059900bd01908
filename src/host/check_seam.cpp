/*
 * Supplies the answers the program gets when no check is installed, and decides which seam callers
 * reach. The hooks here refuse nothing, record nothing and hold no state; an installed subclass
 * overrides those it cares about. Callers go through check_seam, which reads one atomic pointer
 * and falls back to the default object while that pointer is null. The first seam installed stays
 * for the rest of the process.
 */
#include "host/check_seam.h"

#include <atomic>

namespace quorvil::host {
namespace {

// The base class has no data members, so one instance can serve all threads without a lock.
CheckSeam g_product_answers;
// Null until a seam is installed; afterwards it owns that seam, which is never deleted, so
// references from check_seam stay valid.
std::atomic<CheckSeam*> g_installed{nullptr};

}  // namespace

// What a watched run of the whole program sees, when nothing watches it.
std::optional<AgentServerBinding> CheckSeam::agent_server_binding() { return std::nullopt; }
// In the refuse hooks an empty optional means go ahead; a value is the refusal itself.
std::optional<std::string_view> CheckSeam::refuse_isolated_agent_work(const std::filesystem::path&) {
  return std::nullopt;
}
bool CheckSeam::agent_work_confined() { return false; }
std::optional<std::string_view> CheckSeam::refuse_confined_agent_work(std::uint16_t) { return std::nullopt; }
void CheckSeam::release_agent_port() {}
bool CheckSeam::skip_agent_warmup() { return false; }
std::optional<std::string> CheckSeam::refuse_agent_action() { return std::nullopt; }
void CheckSeam::observe_chat_message(const ChatMessageSighting&, std::optional<std::int64_t>) {}
void CheckSeam::observe_chat_event(const ChatEventPayload&) {}
void CheckSeam::observe_chat_stop(std::string_view, const std::optional<std::string>&) {}
void CheckSeam::observe_chat_cancel_delivered(std::string_view, const std::optional<std::string>&) {}
void CheckSeam::observe_file_undo(std::string_view) {}
// The weak pointer is dropped at once and does not prolong the run's lifetime.
void CheckSeam::observe_agent_run_started(std::string_view, std::string_view, std::weak_ptr<const void>) {}
void CheckSeam::observe_agent_run_finished(std::string_view, std::string_view, bool) {}
bool CheckSeam::keep_login_item_untouched() { return false; }
// The screen capture's and the screen context's steps: the display answers, nothing is watched.
std::optional<core::Result<core::CapturedScreenFrame>> CheckSeam::answer_display_screenshot(
    const AppHandle&, platform::ScreenSource*, std::int32_t, std::string_view, const core::CaptureMonitor&) {
  // Empty means the display is to be asked. An override that returns a failed result instead is
  // giving an answer, namely a refusal, so the two must not be confused.
  return std::nullopt;
}
std::optional<core::CaptureMonitor> CheckSeam::automatic_screenshot_display(std::string_view) { return std::nullopt; }
void CheckSeam::observe_screen_sample(const AppHandle&, std::string_view, std::uint64_t) {}
void CheckSeam::observe_screen_context_start(std::string_view, bool) {}
void CheckSeam::observe_screen_decision(std::string_view, bool, const std::vector<std::string>&) {}
void CheckSeam::observe_saved_screenshots(const std::vector<std::string>&) {}
// The business actions, meeting loads, calendar requests and sharing requests: all admitted,
// none watched.
std::optional<std::string> CheckSeam::refuse_business_action() { return std::nullopt; }
// Despite the name, this reads like the refuse hooks: an empty optional admits the load and a
// string refuses it.
std::optional<std::string> CheckSeam::admit_meeting_load(std::string_view, const std::optional<std::string>&,
                                                         const std::optional<std::string>&) {
  return std::nullopt;
}
void CheckSeam::observe_meeting_loaded(std::string_view, const std::optional<std::string>&,
                                       const std::optional<std::string>&) {}
void CheckSeam::observe_calendar_opened() {}
void CheckSeam::observe_calendar_meeting_request(std::string_view, std::string_view, std::string_view) {}
void CheckSeam::observe_calendar_request_answered(std::string_view, std::string_view, bool) {}
void CheckSeam::observe_share_preparation(std::string_view, std::int64_t) {}
std::optional<std::string> CheckSeam::refuse_sharing_request() { return std::nullopt; }
core::Result<SharingTicket> CheckSeam::admit_sharing_request(std::string_view, std::string_view,
                                                             const std::optional<core::Json>&, std::int64_t) {
  // A success whose ticket has `watched` false, so the request goes on and its outcome is marked
  // as of no interest to a check.
  return SharingTicket{};
}
void CheckSeam::observe_sharing_reply(int) {}
void CheckSeam::observe_sharing_outcome(const SharingTicket&, std::string_view, const core::Result<core::Json>&,
                                        std::string_view, std::int64_t) {}
bool CheckSeam::handles_controlled_capture_fault() { return false; }
// The meeting commands' guard: every action admitted without a ticket, none watched.
core::Result<std::optional<ActionTicket>> CheckSeam::guard_meeting_action(MeetingAction,
                                                                          std::optional<std::string_view>) {
  // Converts to a successful result holding an empty ticket, not to a failure: the action is
  // admitted, and record_meeting_action later receives that empty ticket.
  return std::nullopt;
}

void CheckSeam::record_meeting_action(const std::optional<ActionTicket>&, std::optional<std::string_view>, bool) {}

// The application's start, its pages and its windows, when nothing watches them.
void CheckSeam::start_beside_first_windows(const AppHandle&) {}
std::vector<shell::PrivateScheme> CheckSeam::private_page_schemes() { return {}; }
void CheckSeam::observe_page_loaded(AppHandle, std::string_view, std::string_view) {}
void CheckSeam::observe_files_dropped(std::string_view, std::span<const std::string>) {}
// Empty here means that nothing watches the chooser, not that the choice is refused.
std::optional<std::uint64_t> CheckSeam::admit_file_choice(std::string_view) { return std::nullopt; }
void CheckSeam::observe_files_chosen(std::uint64_t, std::span<const std::string>) {}
void CheckSeam::observe_screen_context_registered() {}
std::optional<std::filesystem::path> CheckSeam::watched_run_root() { return std::nullopt; }
// Passes the shell's status through unchanged; an override can replace the process's exit status
// here.
int CheckSeam::settle_exit_status(int status) { return status; }

void CheckSeam::observe_final_speech(std::string_view, std::string_view, const std::vector<SpeechPartView>&) {}
void CheckSeam::observe_live_line(const core::Json&) {}

// Looks up the pointer on each call, so a reference taken before installation keeps reaching the
// default answers.
CheckSeam& check_seam() {
  // The acquire load pairs with the exchange in install_check_seam, so a thread that sees the
  // pointer also sees the seam fully constructed.
  CheckSeam* installed = g_installed.load(std::memory_order_acquire);
  return installed ? *installed : g_product_answers;
}

void install_check_seam(std::unique_ptr<CheckSeam> seam) {
  CheckSeam* expected = nullptr;
  // Ownership is given up only if the exchange succeeds. If a seam is already there, the exchange
  // fails and the unique_ptr destroys the newcomer on return. The strong form matters, because a
  // spurious failure would discard the first seam. A null argument installs nothing and leaves the
  // slot open for a later call.
  if (g_installed.compare_exchange_strong(expected, seam.get(), std::memory_order_acq_rel)) (void)seam.release();
}

}  // namespace quorvil::host
