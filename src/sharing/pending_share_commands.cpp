/*
 * Hands the front end what a share link left waiting, as JSON. Each command reaches its slot
 * through an accessor and holds that slot's mutex while touching it.
 */
#include "sharing/pending_share_commands.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "sharing/deep_link_delivery.h"

namespace quorvil::sharing {

core::Json pending_shared_artifact() {
  auto& slot = pending_share_link();
  std::lock_guard lock(slot.mutex);
  return slot.share_id ? core::Json(*slot.share_id) : core::Json(nullptr);
}

core::Json take_pending_visual_report_share() {
  // Emptied under the lock, so two concurrent calls cannot both get the report; the JSON is built
  // after the lock is released.
  std::optional<PendingVisualReport> taken;
  {
    auto& slot = pending_visual_report();
    std::lock_guard lock(slot.mutex);
    taken = std::exchange(slot.report, std::nullopt);
  }
  if (!taken) return nullptr;
  core::Json answer = core::Json::object();
  answer["sessionId"] = taken->session_id;
  answer["reportId"] = format_uuid(taken->report_id);
  return answer;
}

core::Json dismiss_shared_artifact(std::string shareId) {
  auto& slot = pending_share_link();
  std::lock_guard lock(slot.mutex);
  if (slot.share_id && *slot.share_id == shareId) slot.share_id.reset();
  return nullptr;
}

}  // namespace quorvil::sharing
