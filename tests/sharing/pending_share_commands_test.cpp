// The pending share id a link left: read as often as asked, and dismissed only by its own id.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sharing/deep_link_delivery.h"
#include "sharing/pending_share_commands.h"

namespace quorvil::sharing {
namespace {

// Reading never takes the id out of its slot. Only a dismissal that names the stored id does.
TEST(PendingShareCommands, TheLinkStaysUntilItsOwnIdIsDismissed) {
  const std::string first = "0b7e0c52-8a4f-4c2f-9b9d-1f7a2d3c4e5f";
  const std::string newer = "1c8f1d63-9b5a-4d3a-8cae-2a8b3e4d5f60";
  {
    std::lock_guard lock(pending_share_link().mutex);
    // The slot is shared state, so it is emptied first. The inner scope gives the mutex back
    // before the command below runs.
    pending_share_link().share_id.reset();
  }
  EXPECT_EQ(pending_shared_artifact(), core::Json(nullptr));
  {
    std::lock_guard lock(pending_share_link().mutex);
    pending_share_link().share_id = first;
  }
  EXPECT_EQ(pending_shared_artifact(), first);
  EXPECT_EQ(pending_shared_artifact(), first);
  {
    std::lock_guard lock(pending_share_link().mutex);
    pending_share_link().share_id = newer;
  }
  // A late dismissal of the replaced link answers null and must leave the newer id in place.
  EXPECT_EQ(dismiss_shared_artifact(first), core::Json(nullptr));
  EXPECT_EQ(pending_shared_artifact(), newer);
  // The same UUID in upper case dismisses nothing, because ids are compared letter for letter.
  EXPECT_EQ(dismiss_shared_artifact("1C8F1D63-9B5A-4D3A-8CAE-2A8B3E4D5F60"), core::Json(nullptr));
  EXPECT_EQ(pending_shared_artifact(), newer);
  dismiss_shared_artifact(newer);
  EXPECT_EQ(pending_shared_artifact(), core::Json(nullptr));
}

}  // namespace
}  // namespace quorvil::sharing
