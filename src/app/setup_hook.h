// The set-up hook: run once on the main thread after every managed state is registered and
// before the event loop delivers its first event. It connects the native side to the shell
// and starts the long-lived background work, in a fixed order. Only reading the links that
// started the application can make it fail.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/event_bridge.h"
#include "core/error.h"
#include "host/app_handle.h"
#include "platform/login_item/login_item.h"

namespace quorvil::app {

inline constexpr std::size_t kCompanionTokenMinBytes = 32;
inline constexpr std::uint16_t kDefaultDebugHttpPort = 4899;

struct SetupValues {
  std::shared_ptr<EventBridge> events;
  bool developer_mode = false;
  bool ui_check_mode = false;
  // The login item to set up on the first run; the desktop's own when empty.
  std::shared_ptr<platform::LoginItemService> login_item;
  // The companion bridge's token as the environment held it at the start; none: no bridge.
  std::optional<std::string> bridge_token;
};

core::Status setup_app(const host::AppHandle& app, const SetupValues& values);

// Step 8: "capture_start" and then "capture_stop", holding `app`, into the registry of the
// managed McpServerState (none when it is not managed); returns once both are in.
void register_application_tools(const host::AppHandle& app);

// The companion bridge token from QUORVIL_KESTRO_TOKEN's value: none when absent or not UTF-8; the
// error "Kestro bridge token must contain at least 32 characters" when shorter than 32 bytes.
std::optional<core::Result<std::string>> companion_bridge_token(const char* value);

// QUORVIL_DEBUG_HTTP_PORT trimmed, one leading "+" allowed; anything unusable (absent, not
// a number, zero, out of range) gives 4899.
std::uint16_t debug_http_port(const char* value);

}  // namespace quorvil::app
