#include "sharing/pending_share_commands.h"

#include <nlohmann/json.hpp>

#include "sharing/deep_link_delivery.h"

namespace quorvil::sharing {

core::Json pending_shared_artifact() {
  auto& slot = pending_share_link();
  std::lock_guard lock(slot.mutex);
  return slot.share_id ? core::Json(*slot.share_id) : core::Json(nullptr);
}

core::Json dismiss_shared_artifact(std::string shareId) {
  auto& slot = pending_share_link();
  std::lock_guard lock(slot.mutex);
  if (slot.share_id && *slot.share_id == shareId) slot.share_id.reset();
  return nullptr;
}

}  // namespace quorvil::sharing
