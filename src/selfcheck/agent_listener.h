// The runtime self-check's proof about the copy's agent server: it reports the expected
// version, the copy's filesystem guard installed beside it is byte-identical and is loaded by
// the server, nobody but the started server listens on its port, it creates a session, and it
// is stopped and reaped again. The server runs on the loopback interface with a private home
// and configuration inside the check's root.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"
#include "selfcheck/runtime_report.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kExpectedAgentVersion = "1.2.27";
inline constexpr std::string_view kGuardLoadedFile = "guard-factory-loaded";
inline constexpr std::string_view kGuardLoadedContent = "loaded\n";
// The query that names who listens on a port, one process id a line.
inline constexpr std::string_view kListenerQueryProgram = "/usr/bin/lsof";

struct AgentListenerLimits {
  std::chrono::nanoseconds readiness = std::chrono::seconds(30);
  std::chrono::milliseconds readiness_poll{100};
  std::chrono::milliseconds session_request = std::chrono::seconds(60);
};

// The "--version" output: at most 127 bytes, and the expected version once trimmed.
bool is_expected_agent_version(std::string_view output);

// A session id the server may answer: 4 to 127 bytes beginning with "ses_".
bool is_agent_session_id(std::string_view id);

// The loader module that wraps the guard's factory and leaves `marker` once the server called
// it; none when the marker's path cannot be written as a JSON string.
std::optional<std::string> standalone_loader_text(const std::filesystem::path& marker);

// The server's whole configuration: autoupdate off, the one plug-in module, snapshots off.
std::string standalone_agent_config(std::string_view loader_url);

// Runs the version check, installs the guard and the loader under <root>/config, starts the
// server on a port the system chose, proves it ready, alone on its port, able to create a
// session and loaded with the guard, and stops it whatever happened. Sets the report's
// opencodeVersionMatches, guardInstalledMatches, opencodeListenerOwned,
// opencodeSessionCreated, guardFactoryLoaded and opencodeStopped as each step passes.
core::Task<core::Status> check_agent_listener(const std::filesystem::path& root, const std::filesystem::path& agent,
                                              const std::filesystem::path& guard, RuntimeReport& report,
                                              core::Runtime& runtime, AgentListenerLimits limits = {});

}  // namespace quorvil::selfcheck
