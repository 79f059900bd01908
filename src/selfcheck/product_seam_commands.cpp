// The meeting commands' guard and recorder at the product's seam: the sealed cases' own
// (sealed_case/sealed_case_guard.h), their ticket carried through the product as its own.
#include "sealed_case/sealed_case_guard.h"
#include "selfcheck/product_seam.h"

namespace quorvil::selfcheck {

core::Result<std::optional<host::ActionTicket>> ProductSeam::guard_meeting_action(
    host::MeetingAction action, std::optional<std::string_view> meeting) {
  auto ticket = QV_TRY(sealed_case::guard_sealed_case_action(action, meeting));
  if (!ticket) return std::nullopt;
  return host::ActionTicket{static_cast<std::uint8_t>(ticket->which), ticket->sequence, ticket->action};
}

void ProductSeam::record_meeting_action(const std::optional<host::ActionTicket>& ticket,
                                        std::optional<std::string_view> meeting, bool succeeded) {
  if (!ticket) return;
  const sealed_case::SealedTicket sealed{static_cast<sealed_case::SealedCase>(ticket->holder), ticket->sequence,
                                         ticket->action};
  sealed_case::record_sealed_case_action(sealed, meeting, succeeded);
}

}  // namespace quorvil::selfcheck
