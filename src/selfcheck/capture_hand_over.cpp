/*
 * Keeps the capture family's hand-over in one process-wide slot, which the install function fills
 * or empties and the getter reads.
 */
#include "selfcheck/capture_hand_over.h"

#include "selfcheck/installed_slot.h"

namespace quorvil::selfcheck {
namespace {

InstalledSlot<CaptureHandOver>& hand_over_slot() {
  // Built on first use, so no other static's initialization order matters.
  static InstalledSlot<CaptureHandOver> slot;
  return slot;
}

}  // namespace

void install_capture_hand_over(std::optional<CaptureHandOver> hand_over) {
  hand_over_slot().install(std::move(hand_over));
}

std::optional<CaptureHandOver> capture_hand_over() { return hand_over_slot().get(); }

}  // namespace quorvil::selfcheck
