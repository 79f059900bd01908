// What the self-checks answer at the product's seam (host/check_seam.h). Each hook's answer is
// defined beside the check it serves (product_seam_*.cpp).
#pragma once

#include <memory>

#include "host/check_seam.h"

namespace quorvil::selfcheck {

class ProductSeam final : public host::CheckSeam {
 public:
  // The sealed cases' guard of the meeting commands (product_seam_commands.cpp)
  core::Result<std::optional<host::ActionTicket>> guard_meeting_action(
      host::MeetingAction action, std::optional<std::string_view> meeting) override;
  void record_meeting_action(const std::optional<host::ActionTicket>& ticket, std::optional<std::string_view> meeting,
                             bool succeeded) override;
};

std::unique_ptr<host::CheckSeam> make_product_seam();

}  // namespace quorvil::selfcheck
