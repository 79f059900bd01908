// The two commands that make a local meeting of what another person shared: a delivery
// addressed to this account (`import_session_delivery`) and a public share link
// (`import_public_artifact`). Both answer the meeting's id, which the front end opens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "account/auth_state.h"
#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/chat_cancel_state.h"
#include "sessions/session_manager.h"

namespace quorvil::sharing_commands {

inline constexpr std::string_view kInvalidInvitationId = "Invalid invitation ID";
inline constexpr std::string_view kFinishCurrentSession = "Finish your current session before importing";
inline constexpr std::string_view kInvalidSessionPackage = "Unsupported or invalid session package";
inline constexpr std::string_view kImportSource = "import";

core::Task<core::Result<core::Json>> import_session_delivery(std::string deliveryId, std::int64_t expectedUserId,
                                                             std::shared_ptr<account::AuthState> auth,
                                                             std::shared_ptr<sessions::SessionManagerState> state,
                                                             host::AppHandle app);

core::Task<core::Result<core::Json>> import_public_artifact(std::string shareId, std::int64_t expectedUserId,
                                                            std::shared_ptr<account::AuthState> auth,
                                                            std::shared_ptr<sessions::SessionManagerState> state,
                                                            std::shared_ptr<host::ChatCancelState> chat,
                                                            host::AppHandle app);

}  // namespace quorvil::sharing_commands
