// The summary cache plug-in: loaded by the agent server from its home, it marks the meeting
// summary requests of the extraction agent and splits their transcript off into a message of
// its own with an explicit cache breakpoint, so that the model provider can cache it. Without
// it everything works, only uncached.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvil::agent {

inline constexpr std::string_view kSummaryCacheFileName = "quorvil-summary-cache.js";

// The plug-in module, comparing request origins with `product_server`.
std::string summary_cache_plugin_text(std::string_view product_server);

// Writes the plug-in into <home>/.config/opencode/plugin unless an identical copy is there;
// "Unsafe plugin path" when something other than a regular file is in its place.
core::Status install_summary_cache_plugin(const std::filesystem::path& home, std::string_view product_server);

}  // namespace quorvil::agent
