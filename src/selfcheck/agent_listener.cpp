#include "selfcheck/agent_listener.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/json.h"
#include "core/net/http_client.h"
#include "core/net/url.h"
#include "core/text.h"
#include "platform/desktop_open/file_manager_bus.h"
#include "selfcheck/check_code.h"
#include "selfcheck/owned_child.h"
#include "sidecars/process_control.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace net = core::net;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kVersionLimit = 127;
constexpr std::size_t kListenerFileLimit = 65536;
constexpr std::size_t kSessionBodyLimit = 65535;
constexpr std::chrono::seconds kVersionLimitTime{15};
constexpr std::chrono::seconds kListenerQueryTime{3};
constexpr std::chrono::milliseconds kHealthRequestCap{5000};

// Created once, never replacing a file; -1 when that fails.
core::UniqueFd create_output_file(const fs::path& path) {
  return core::open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// The server must never look beyond its private home for models or updates.
void set_offline_switches(OwnedCommand& command) {
  set_env_owned(command, "OPENCODE_DISABLE_MODELS_FETCH", "1");
  set_env_owned(command, "OPENCODE_DISABLE_AUTOUPDATE", "1");
}

core::Task<core::Status> check_version(const fs::path& root, const fs::path& agent, RuntimeReport& report) {
  const fs::path output = root / "opencode-version";
  core::UniqueFd file = create_output_file(output);
  if (file.get() < 0) co_return check_failure("version_file_failed");
  auto command = owned_command(agent.native(), root);
  command.spawn.argv.push_back("--version");
  command.spawn.stdout_fd = file.get();
  set_offline_switches(command);
  auto failed = co_await run_owned_child(std::move(command), kVersionLimitTime);
  if (failed) co_return check_failure(*failed);
  auto text = core::read_text_file(output);
  if (!text || !is_expected_agent_version(*text)) co_return check_failure("opencode_version_mismatch");
  report.opencode_version_matches = true;
  co_return core::ok();
}

// The guard copied beside the loader under <root>/config; answers the loader's file URL.
core::Result<std::string> install_guard(const fs::path& root, const fs::path& guard, RuntimeReport& report) {
  const auto guard_failed = [] { return check_failure("guard_install_failed"); };
  const fs::path plugins = root / "config" / "opencode" / "plugin";
  std::error_code ec;
  fs::create_directories(plugins, ec);
  if (ec) return guard_failed();
  const fs::path installed = plugins / "quorvil-fs-guard.js";
  fs::copy_file(guard, installed, fs::copy_options::overwrite_existing, ec);
  if (ec) return guard_failed();
  auto original = core::read_text_file(guard);
  auto copy = core::read_text_file(installed);
  report.guard_installed_matches = original && copy && *original == *copy;
  if (!report.guard_installed_matches) return guard_failed();
  auto loader = standalone_loader_text(root / kGuardLoadedFile);
  if (!loader) return guard_failed();
  const fs::path loader_path = plugins / "standalone-loader.js";
  core::UniqueFd file = core::open_retrying(loader_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file.get() < 0 || core::write_all(file.get(), *loader) || file.close()) return guard_failed();
  return platform::file_uri(loader_path);
}

// A loopback port the system chose, free again once this returns.
std::optional<std::uint16_t> reserve_loopback_port() {
  core::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
  socklen_t length = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  const std::uint16_t port = ntohs(address.sin_port);
  if (port == 0) return std::nullopt;
  return port;
}

OwnedCommand server_command(const fs::path& root, const fs::path& agent, std::uint16_t port,
                            const std::string& config) {
  auto command = owned_command(agent.native(), root);
  add_five_args(command, "serve", "--hostname", "127.0.0.1", "--port", std::to_string(port));
  set_env_owned(command, "OPENCODE_TEST_HOME", (root / "home").native());
  set_env_owned(command, "OPENCODE_CONFIG_CONTENT", config);
  for (const char* name : {"OPENCODE_PURE", "OPENCODE_DISABLE_EXTERNAL_SKILLS", "OPENCODE_DISABLE_PROJECT_CONFIG",
                           "OPENCODE_DISABLE_CLAUDE_CODE", "OPENCODE_DISABLE_CLAUDE_CODE_PROMPT"}) {
    set_env_owned(command, name, "1");
  }
  set_offline_switches(command);
  set_env_owned(command, "QUORVIL_ALLOWED_ROOTS", (root / "sessions").native());
  command.spawn.env.emplace_back("QUORVIL_PROTECTED_ROOTS", std::nullopt);
  return command;
}

core::Task<void> pause_for(std::chrono::milliseconds wait) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, wait);
  co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

core::Task<core::Status> await_ready(OwnedChild& server, net::HttpClient& client, const std::string& base,
                                     const AgentListenerLimits& limits) {
  const auto start = Clock::now();
  const auto deadline = limits.readiness > Clock::time_point::max() - start
                            ? Clock::time_point::max()
                            : start + std::chrono::duration_cast<Clock::duration>(limits.readiness);
  while (true) {
    auto state = server.process().check_exit();
    if (!state) co_return check_failure("opencode_state_failed");
    if (*state) co_return check_failure("opencode_exited");
    net::HttpRequest request;
    request.url = base + "/global/health";
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    request.timeout = std::clamp(left, std::chrono::milliseconds(1), kHealthRequestCap);
    auto answer = co_await client.send(std::move(request));
    if (answer && answer->success()) co_return core::ok();
    if (Clock::now() >= deadline) co_return check_failure("opencode_start_timeout");
    co_await pause_for(limits.readiness_poll);
  }
}

// Whether the text read from a listener file is there, below the bound, and text.
core::Result<std::string> read_listener_file(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || static_cast<std::size_t>(info.st_size) >= kListenerFileLimit) {
    return check_failure("listener_output_bound");
  }
  auto text = core::read_text_file(path);
  if (!text || !core::is_valid_utf8(*text)) return check_failure("listener_check_failed");
  if (text->size() >= kListenerFileLimit) return check_failure("listener_output_bound");
  return *text;
}

core::Task<core::Status> check_listener_owned(const fs::path& root, std::uint16_t port, pid_t server,
                                              RuntimeReport& report) {
  const fs::path output = root / "listener-output";
  const fs::path error = root / "listener-error";
  core::UniqueFd out_file = create_output_file(output);
  if (out_file.get() < 0) co_return check_failure("listener_check_failed");
  core::UniqueFd err_file = create_output_file(error);
  if (err_file.get() < 0) co_return check_failure("listener_check_failed");
  auto command = owned_command(std::string(kListenerQueryProgram), root);
  add_four_args(command, "-nP", "-iTCP:" + std::to_string(port), "-sTCP:LISTEN", "-t");
  command.spawn.stdout_fd = out_file.get();
  command.spawn.stderr_fd = err_file.get();
  auto failed = co_await run_owned_child(std::move(command), kListenerQueryTime);
  if (failed) co_return check_failure(*failed);
  auto out_text = read_listener_file(output);
  if (!out_text) co_return std::unexpected(out_text.error());
  auto err_text = read_listener_file(error);
  if (!err_text) co_return std::unexpected(err_text.error());
  auto pids = sidecars::parse_port_listeners(0, false, *out_text, *err_text);
  if (!pids || pids->size() != 1 || pids->front() != static_cast<std::uint32_t>(server)) {
    co_return check_failure("opencode_listener_not_owned");
  }
  report.opencode_listener_owned = true;
  co_return core::ok();
}

// A declared body length, when there is one, within the session answer's bound.
bool declared_length_within(const net::HttpResponse& answer) {
  auto declared = answer.header("content-length");
  if (!declared) return true;
  std::uint64_t length = 0;
  const std::string_view text = core::trim(*declared);
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), length);
  return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() && length <= kSessionBodyLimit;
}

core::Task<core::Status> create_agent_session(net::HttpClient& client, const std::string& base, const fs::path& root,
                                              const AgentListenerLimits& limits, RuntimeReport& report) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = base + "/session?directory=" + net::form_urlencode(root.native());
  request.json(core::Json{{"title", std::string(kRuntimeMeetingTitle)}});
  request.timeout = limits.session_request;
  std::string body;
  bool over_bound = false;
  bool body_started = false;
  auto collect = [&](std::string_view chunk) {
    body_started = true;
    if (body.size() + chunk.size() > kSessionBodyLimit) {
      over_bound = true;
      return false;
    }
    body.append(chunk);
    return true;
  };
  auto answer = co_await client.send_streaming(std::move(request), collect);
  if (over_bound) co_return check_failure("opencode_response_bound");
  if (!answer) {
    if (answer.error().code == net::kErrorTimeout) co_return check_failure("opencode_session_bootstrap_timeout");
    co_return check_failure(body_started ? "opencode_session_body_failed" : "opencode_session_transport_failed");
  }
  if (!answer->success()) co_return check_failure("opencode_session_http_failed");
  if (!declared_length_within(*answer)) co_return check_failure("opencode_response_bound");
  auto json = core::parse_json(body);
  if (!json) co_return check_failure("opencode_session_json_invalid");
  const auto id = json->is_object() ? json->find("id") : json->end();
  if (!json->is_object() || id == json->end() || !id->is_string() ||
      !is_agent_session_id(id->get_ref<const std::string&>())) {
    co_return check_failure("opencode_session_id_invalid");
  }
  report.opencode_session_created = true;
  co_return core::ok();
}

core::Status check_guard_loaded(const fs::path& root, RuntimeReport& report) {
  auto text = core::read_text_file(root / kGuardLoadedFile);
  if (!text || *text != kGuardLoadedContent) return check_failure("guard_factory_not_initialized");
  report.guard_factory_loaded = true;
  return core::ok();
}

// Steps from readiness to the guard's proof, while the server runs.
core::Task<core::Status> check_running_server(OwnedChild& server, const fs::path& root, std::uint16_t port,
                                              RuntimeReport& report, core::Runtime& runtime,
                                              const AgentListenerLimits& limits) {
  net::HttpClientOptions options;
  options.connect_timeout = kHealthRequestCap;
  options.use_proxy = false;
  options.reuse_connections = false;
  auto client = net::HttpClient::build(options, runtime);
  if (!client) co_return check_failure("client_failed");
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  auto ready = co_await await_ready(server, **client, base, limits);
  if (!ready) co_return ready;
  auto owned = co_await check_listener_owned(root, port, server.pid(), report);
  if (!owned) co_return owned;
  auto session = co_await create_agent_session(**client, base, root, limits, report);
  if (!session) co_return session;
  co_return check_guard_loaded(root, report);
}

}  // namespace

bool is_expected_agent_version(std::string_view output) {
  return output.size() <= kVersionLimit && core::trim(output) == kExpectedAgentVersion;
}

bool is_agent_session_id(std::string_view id) {
  return id.size() >= 4 && id.size() <= 127 && id.starts_with("ses_");
}

std::optional<std::string> standalone_loader_text(const fs::path& marker) {
  std::string literal;
  try {
    literal = core::Json(marker.native()).dump();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return "import { QuorvilFsGuard } from './quorvil-fs-guard.js';\n"
         "import { writeFile } from 'node:fs/promises';\n"
         "export const StandaloneGuard = async (ctx) => { const hooks = await QuorvilFsGuard(ctx); await writeFile(" +
         literal + ", 'loaded\\n', {flag:'wx'}); return hooks; };\n";
}

std::string standalone_agent_config(std::string_view loader_url) {
  nlohmann::ordered_json config;
  config["autoupdate"] = false;
  config["plugin"] = nlohmann::ordered_json::array({std::string(loader_url)});
  config["snapshot"] = false;
  return config.dump();
}

core::Task<core::Status> check_agent_listener(const fs::path& root, const fs::path& agent, const fs::path& guard,
                                              RuntimeReport& report, core::Runtime& runtime,
                                              AgentListenerLimits limits) {
  auto version = co_await check_version(root, agent, report);
  if (!version) co_return version;
  auto loader_url = install_guard(root, guard, report);
  if (!loader_url) co_return std::unexpected(loader_url.error());
  const std::string config = standalone_agent_config(*loader_url);
  auto port = reserve_loopback_port();
  if (!port) co_return check_failure("port_unavailable");
  auto server = OwnedChild::start(server_command(root, agent, *port, config));
  if (!server) co_return check_failure("opencode_spawn_failed");
  if (server->pid() <= 0) co_return check_failure("opencode_pid_missing");
  auto outcome = co_await check_running_server(*server, root, *port, report, runtime, limits);
  report.opencode_stopped = co_await kill_owned_child(*server);
  if (!report.opencode_stopped) co_return check_failure("opencode_cleanup_failed");
  co_return outcome;
}

}  // namespace quorvil::selfcheck
