// The real agent server for one test, launched from an agent service's launch description
// (executable, arguments, working directory, environment); its address is read from the line
// it prints when it listens. It listens on a port of its own choosing, never the application's
// agent port, unless the test names a port: only a test in a loopback-only network namespace
// of its own (support/loopback_namespace.h) may name 4096. The server is stopped when this
// object goes away, and the temporary folder it ran with (below the description's temporary
// parent, as the sidecar manager gives one) is removed then.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/process.h"
#include "sidecars/run_folder.h"
#include "sidecars/sidecar_config.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::testing {

// How long a test lets an agent server take to start and answer its health route: far beyond
// the program's own 30 s, which a loaded two-core machine has gone past while other tests'
// servers and browsers started beside it.
inline constexpr std::chrono::seconds kAgentStartLimit{180};

// `config` with that start-up wait, for a start the test makes through the program's manager.
sidecars::SidecarConfig with_patient_start(sidecars::SidecarConfig config);

class AgentServer {
 public:
  static core::Result<AgentServer> launch(const sidecars::SidecarConfig& config,
                                          std::chrono::milliseconds deadline = kAgentStartLimit,
                                          std::optional<std::uint16_t> port = std::nullopt);
  AgentServer(AgentServer&&) noexcept = default;
  ~AgentServer();

  // "http://127.0.0.1:<port>"
  const std::string& base_url() const { return m_base_url; }
  pid_t pid() const { return m_child.pid(); }

 private:
  AgentServer(std::optional<sidecars::RunFolder> temporary, core::ChildProcess child, std::string base_url)
      : m_temporary(std::move(temporary)), m_child(std::move(child)), m_base_url(std::move(base_url)) {}
  std::optional<sidecars::RunFolder> m_temporary;
  core::ChildProcess m_child;
  std::string m_base_url;
};

// A test whose agent servers keep everything below `root`: the program's data, artifact and
// XDG data folders, TMPDIR, and the key file.
class AgentRootTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The same below `folder` instead of the case's own folder.
  void use_root(const std::filesystem::path& folder);

  TempDir dir;
  std::filesystem::path root;
  ScopedEnv env;
};

}  // namespace quorvil::testing
