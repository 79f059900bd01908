// The companion bridge's token is taken out of the process environment once, before the
// shell and its windows exist: no child (the agent server and the tools it runs, the web
// processes, the converters) inherits it. The program keeps it in memory for the bridge, and a
// relaunch hands it on to the program it starts again.
#pragma once

#include <optional>
#include <string>

namespace quorvil::app {

inline constexpr const char* kBridgeTokenVariable = "QUORVIL_KESTRO_TOKEN";

// The variable's value as it was (none when unset), removed from the environment and kept.
std::optional<std::string> take_bridge_token_from_environment();

// The token taken at the start, for the environment of a relaunch.
std::optional<std::string> kept_bridge_token();

}  // namespace quorvil::app
