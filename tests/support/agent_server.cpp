/*
 * Launches an agent server from its configuration and learns its address from what it prints, and
 * gives tests a folder of their own for the files such servers keep. The launch rewrites the port
 * argument, adds a temporary folder if the configuration names a parent for one, and then reads
 * standard output until the listening line is complete. The test fixture redirects the data paths
 * through environment variables and one override of the key file's path, which it takes back
 * itself.
 */
#include "support/agent_server.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <fmt/format.h>

#include "settings/api_keys_config.h"
#include "support/net_helpers.h"

namespace quorvil::testing {

sidecars::SidecarConfig with_patient_start(sidecars::SidecarConfig config) {
  config.startup_timeout = kAgentStartLimit;
  return config;
}

core::Result<AgentServer> AgentServer::launch(const sidecars::SidecarConfig& config,
                                              std::chrono::milliseconds deadline, std::optional<std::uint16_t> port) {
  core::SpawnOptions options;
  options.argv = {config.executable.string()};
  options.argv.insert(options.argv.end(), config.args.begin(), config.args.end());
  // The search starts behind the executable and stops one short of the end, so a "--port" without
  // a value is left alone. Without that argument, `port` has no effect.
  for (std::size_t at = 1; at + 1 < options.argv.size(); ++at)
    if (options.argv[at] == "--port") options.argv[at + 1] = std::to_string(port ? *port : free_tcp_port());
  options.cwd = config.working_directory;
  for (const auto& [name, value] : config.environment.entries()) options.env.emplace_back(name, value);
  // Declared before the child, so on an early return the child is destroyed first and the folder
  // it uses after it. The class orders its members the same way.
  std::optional<sidecars::RunFolder> temporary;
  if (config.temporary_parent) {
    temporary.emplace(QV_TRY(sidecars::make_run_folder(*config.temporary_parent)));
    options.env.emplace_back("TMPDIR", temporary->path().string());
  }
  options.pipe_stdout = true;
  options.new_process_group = true;
  auto child = QV_TRY(core::ChildProcess::spawn(options));

  constexpr std::string_view kListening = "opencode server listening on ";
  std::string output;
  auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (auto at = output.find(kListening); at != std::string::npos) {
      auto end = output.find('\n', at);
      if (end != std::string::npos) {
        std::string url = output.substr(at + kListening.size(), end - at - kListening.size());
        return AgentServer(std::move(temporary), std::move(child), std::move(url));
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return core::fail(fmt::format("the agent server did not listen: {}", output));
    pollfd pfd{child.stdout_fd(), POLLIN, 0};
    int rc = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (rc <= 0) continue;
    char buffer[256];
    ssize_t got = ::read(child.stdout_fd(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Zero is the end of the output: the server closed it before it printed its address.
    if (got <= 0) return core::fail(fmt::format("the agent server ended before listening: {}", output));
    output.append(buffer, static_cast<std::size_t>(got));
  }
}

AgentServer::~AgentServer() {
  if (m_child.pid() > 0) m_child.terminate(std::chrono::seconds(5));
}

// canonical() resolves symbolic links, so `root` and the paths built from it contain none at this
// point.
void AgentRootTest::SetUp() { use_root(std::filesystem::canonical(dir.path())); }

void AgentRootTest::use_root(const std::filesystem::path& folder) {
  root = folder;
  env.set("QUORVIL_DATA_DIR", (root / "data").string())
      .set("QUORVIL_SESSIONS_DIR", std::nullopt)
      .set("QUORVIL_ARTIFACTS_DIR", (root / "artifacts").string())
      .set("XDG_DATA_HOME", (root / "xdg").string())
      .set("TMPDIR", (root / "tmp").string());
  // TMPDIR has to exist before a program can put files there; the other folders are only named
  // here.
  std::filesystem::create_directories(root / "tmp");
  settings::override_api_keys_toml_path(root / "api_keys.toml");
}

// The path override is no environment variable, so `env` does not undo it. Left in place, it would
// point later tests in this process at this case's key file.
void AgentRootTest::TearDown() { settings::override_api_keys_toml_path(std::nullopt); }

}  // namespace quorvil::testing
