// What the self-checks answer at the product's seam (host/check_seam.h). Each hook's answer is
// defined beside the check it serves (product_seam_*.cpp).
#pragma once

#include <memory>

#include "host/check_seam.h"

namespace quorvil::selfcheck {

class ProductSeam final : public host::CheckSeam {
 public:
  // The UI self-check's stages that drive the front end, its case record and its marked root
  // (product_seam_stages.cpp).
  std::optional<std::string> refuse_business_action() override;
  std::optional<std::string> admit_meeting_load(std::string_view session_id,
                                                const std::optional<std::string>& account_scope,
                                                const std::optional<std::string>& calendar_request_id) override;
  void observe_meeting_loaded(std::string_view session_id, const std::optional<std::string>& account_scope,
                              const std::optional<std::string>& calendar_request_id) override;
  void observe_calendar_opened() override;
  void observe_calendar_meeting_request(std::string_view session_id, std::string_view account_scope,
                                        std::string_view request_id) override;
  void observe_calendar_request_answered(std::string_view session_id, std::string_view request_id,
                                         bool error) override;
  void observe_share_preparation(std::string_view session_id, std::int64_t expected_user_id) override;
  std::optional<std::string> refuse_sharing_request() override;
  core::Result<host::SharingTicket> admit_sharing_request(std::string_view operation, std::string_view id,
                                                          const std::optional<core::Json>& body,
                                                          std::int64_t expected_user_id) override;
  void observe_sharing_reply(int status) override;
  void observe_sharing_outcome(const host::SharingTicket& ticket, std::string_view operation,
                               const core::Result<core::Json>& result, std::string_view public_base,
                               std::int64_t now) override;
  bool handles_controlled_capture_fault() override;
  bool is_marked_data_root(const std::filesystem::path& root) override;
};

std::unique_ptr<host::CheckSeam> make_product_seam();

}  // namespace quorvil::selfcheck
