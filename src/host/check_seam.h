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

#include "core/error.h"
#include "core/json.h"

namespace quorvil::host {

// What a check that watches a sharing request keeps from the request's admission to its reply.
struct SharingTicket {
  bool watched = false;
  std::uint32_t detail = 0;
};

class CheckSeam {
 public:
  virtual ~CheckSeam() = default;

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
  // `root` carries the mark of a disposable data root that a check may write.
  virtual bool is_marked_data_root(const std::filesystem::path& root);
};

// The installed seam, or one whose hooks all give the product's own answer.
CheckSeam& check_seam();
// Once, by the process entry before any task runs; a second call replaces nothing.
void install_check_seam(std::unique_ptr<CheckSeam> seam);

}  // namespace quorvil::host
