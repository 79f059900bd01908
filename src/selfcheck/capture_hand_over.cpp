#include "selfcheck/capture_hand_over.h"

#include <mutex>

namespace quorvil::selfcheck {
namespace {

struct HandOverSlot {
  std::mutex mutex;
  std::optional<CaptureHandOver> value;
};

HandOverSlot& hand_over_slot() {
  static HandOverSlot slot;
  return slot;
}

}  // namespace

void install_capture_hand_over(std::optional<CaptureHandOver> hand_over) {
  std::lock_guard lock(hand_over_slot().mutex);
  hand_over_slot().value = std::move(hand_over);
}

std::optional<CaptureHandOver> capture_hand_over() {
  std::lock_guard lock(hand_over_slot().mutex);
  return hand_over_slot().value;
}

}  // namespace quorvil::selfcheck
