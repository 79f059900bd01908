/*
 * Builds agent services from generated relay key text, brings up their server and talks to it over
 * HTTP. In the base fixture launch_with_relay has to come first, because send takes both the base
 * URL and the HTTP client from `service`, and the config and session requests all pass through
 * send. The program fixture has its servers started through a sidecar manager instead: one of its
 * own for each case, or the one of a SharedAgentRun that outlives the cases. SetUp and TearDown
 * both branch on shares_server(), which therefore has to answer the same for the whole case.
 */
#include "support/agent_sidecar.h"

#include <fmt/format.h>

#include <stdexcept>

#include "agent/enabled_providers.h"
#include "agent/server_password.h"
#include "agent/managed_sidecar.h"
#include "storage/account_scope.h"
#include "settings/api_keys_config.h"
#include "support/net_helpers.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace quorvil::testing {

// The base URL is put in front of request.url, so callers pass a path such as "/global/config",
// and `service` must already be set. A timeout set by the caller is overwritten. An answer with an
// error status is returned like any other, for the caller to check; only an exchange without an
// answer throws.
core::net::HttpResponse AgentSidecarTestBase::send(core::net::HttpRequest request, bool authorized) {
  request.url = service->base_url + request.url;
  if (authorized) request.header("Authorization", agent::agent_server_authorization());
  request.timeout = kTurnLimit;
  auto answer = run(service->http->send(std::move(request)), kTurnLimit);
  if (!answer) throw std::runtime_error(answer.error().message);
  return std::move(*answer);
}

core::net::HttpResponse AgentSidecarTestBase::post_json(const std::string& path, const nlohmann::json& body) {
  core::net::HttpRequest request;
  request.method = "POST";
  request.url = path;
  request.body = body.dump();
  request.header("Content-Type", "application/json");
  return send(std::move(request));
}

void AgentSidecarTestBase::launch_with_relay(std::uint16_t model_port) {
  auto config = settings::parse_api_keys_config(fmt::format(
      "[opencode]\nbase_url = \"\"\nport = 0\nuse_velterand_server = true\n"
      "server_base_url = \"http://127.0.0.1:{}\"\nuser_token = \"relay-token\"\n",
      model_port));
  // The ASSERT_ macros return from this method only. A test that needs the server has to check for
  // a fatal failure before it goes on.
  ASSERT_TRUE(config) << config.error().message;
  service = agent::create_opencode_agent_service(config->opencode);
  ASSERT_EQ(service->guard_error, std::nullopt);
  ASSERT_EQ(service->launch_error, std::nullopt);
  auto launched = AgentServer::launch(service->sidecar);
  ASSERT_TRUE(launched) << launched.error().message;
  server.emplace(std::move(*launched));
  // The launch description names the port it was given; the service talks to the one taken.
  service->base_url = server->base_url();
}

void AgentSidecarTestBase::route_to_model(std::uint16_t model_port, const nlohmann::json& permission) {
  nlohmann::json patch = {
      {"provider",
       {{"fake",
         {{"npm", "@ai-sdk/openai-compatible"},
          {"name", "Fake"},
          {"options", {{"baseURL", fmt::format("http://127.0.0.1:{}/v1", model_port)}}},
          {"models",
           {{"fake-model", {{"name", "Fake"}, {"tool_call", true}, {"limit", {{"context", 32000}, {"output", 4096}}}}}}}}}}},
      {"agent",
       {{"notetaker",
         {{"mode", "primary"},
          {"hidden", true},
          {"model", "fake/fake-model"},
          {"prompt", "Take notes."},
          {"permission", permission}}}}}};
  // The server offers only the providers on its list.
  core::net::HttpRequest read;
  read.method = "GET";
  read.url = "/global/config";
  // Parsing with exceptions off turns a malformed body into a discarded value, which enabled_with
  // then receives, instead of a throw at this point.
  const auto running = nlohmann::json::parse(send(std::move(read)).body, nullptr, false);
  nlohmann::json enabled = agent::enabled_with(running, "fake");
  // On a null answer the key stays out of the patch, which then says nothing about the list of
  // providers.
  if (!enabled.is_null()) patch["enabled_providers"] = std::move(enabled);
  core::net::HttpRequest request;
  request.method = "PATCH";
  request.url = "/global/config";
  request.body = patch.dump();
  request.header("Content-Type", "application/json");
  ASSERT_EQ(send(std::move(request)).status, 200);
}

std::string AgentSidecarTestBase::create_agent_session(const std::string& directory, const std::string& title) {
  core::net::HttpResponse created = post_json(fmt::format("/session?directory={}", directory), {{"title", title}});
  // The reply's body becomes the exception text, so the server's own explanation shows in the test
  // output. A 200 reply without "id" throws too, from at().
  if (created.status != 200) throw std::runtime_error(created.body);
  return nlohmann::json::parse(created.body).at("id");
}

std::vector<nlohmann::json> AgentSidecarTestBase::stage_lines() {
  std::vector<nlohmann::json> lines;
  if (!std::filesystem::exists(root / "events.log")) return lines;
  // The first three bytes of the log are not part of the first JSON line and are cut off before
  // parsing. A file shorter than that makes substr throw.
  std::string text = read_file(root / "events.log").substr(3);
  // Only text ended by a newline counts as a line, so an entry still being written is left out:
  // after the cut, "{}\n{\"a\"" gives one element.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(nlohmann::json::parse(text.substr(start, end - start)));
  }
  return lines;
}

// GoogleTest builds a new fixture object for each case, so the run lives in a function-local
// static. It is returned by reference so that callers can create, replace or drop it.
std::unique_ptr<SharedAgentRun>& ProgramAgentTest::shared_run() {
  static std::unique_ptr<SharedAgentRun> run;
  return run;
}

void ProgramAgentTest::SetUp() {
  if (!shares_server()) {
    AgentSidecarTestBase::SetUp();
    cwd.emplace(root / "work");
    storage::set_active_account_scope(0);
    agent::set_managed_scope(std::nullopt);
    return;
  }
  // The server keeps the account scope it was started under from one case to the next.
  if (!shared_run()) shared_run() = std::make_unique<SharedAgentRun>();
  // The base SetUp is not called on this path: root, working directory and manager all come from
  // the run. A service that relay_service built before this point would still hold the manager
  // being replaced here.
  use_root(shared_run()->root());
  cwd.emplace(shared_run()->work());
  shared_run()->clear_case_files();
  manager = shared_run()->manager();
  storage::set_active_account_scope(0);
}

void ProgramAgentTest::TearDown() {
  if (!shares_server()) {
    // The sidecars are stopped before the base class tears down, while the case's root is still in
    // use by them.
    run(manager->stop_all_sidecars(), std::chrono::seconds(60));
  } else if (auto reset = shared_run()->reset(); !reset) {
    // ADD_FAILURE marks the case as failed but lets the teardown go on. Dropping the run makes the
    // next SetUp create a new one, so a server in an unknown state is not handed to the next case.
    ADD_FAILURE() << "the shared agent server was not put back: " << reset.error().message;
    shared_run().reset();
  }
  storage::set_active_account_scope(std::nullopt);
  AgentSidecarTestBase::TearDown();
}

void ProgramAgentTest::TearDownTestSuite() { shared_run().reset(); }

// Without a shared server each call asks for a free port again, so two texts from the same case
// may name different ports. Code that needs the file and the service to agree has to use one text
// for both.
std::string ProgramAgentTest::relay_key_text(std::uint16_t model_port) {
  return fmt::format(
      "[opencode]\nbase_url = \"\"\nport = {}\nuse_velterand_server = true\n"
      "server_base_url = \"http://127.0.0.1:{}\"\nuser_token = \"relay-token\"\n",
      shares_server() ? shared_run()->port() : free_tcp_port(), model_port);
}

// Reports a bad key text by throwing, since the ASSERT_ macros cannot be used in a function that
// returns a value. The service gets the fixture's manager, the one TearDown stops or resets
// through the run.
agent::OpencodeAgentService ProgramAgentTest::relay_service(std::uint16_t model_port) {
  auto config = settings::parse_api_keys_config(relay_key_text(model_port));
  if (!config) throw std::runtime_error(config.error().message);
  agent::OpencodeAgentService built = agent::create_opencode_agent_service(config->opencode);
  built.sidecar_manager = manager;
  built.sidecar = with_patient_start(std::move(built.sidecar));
  return built;
}

const PeerProcess& ProgramAgentTest::shared_model() {
  // SetUp creates the run only when there is none, so a call made before SetUp and the case itself
  // end up with the same run.
  if (!shared_run()) shared_run() = std::make_unique<SharedAgentRun>();
  auto model = shared_run()->model();
  if (!model) throw std::runtime_error(model.error().message);
  return **model;
}

void ProgramAgentTest::start_shared_from_key_file(const std::filesystem::path& key_file) {
  // One text is both written to the file and parsed below, which keeps the port and relay of
  // `service` equal to those a reader of the file sees.
  const std::string text = relay_key_text(shared_model().port());
  write_file(key_file, text);
  auto config = settings::parse_api_keys_config(text);
  ASSERT_TRUE(config) << config.error().message;
  service = agent::create_opencode_agent_service(config->opencode);
  auto started = shared_server().ensure_started(*service);
  ASSERT_TRUE(started) << started.error().message;
}

void ProgramAgentTest::launch_shared_with_relay(std::uint16_t model_port) {
  auto config = settings::parse_api_keys_config(relay_key_text(model_port));
  ASSERT_TRUE(config) << config.error().message;
  service = agent::create_opencode_agent_service(config->opencode);
  ASSERT_EQ(service->guard_error, std::nullopt);
  ASSERT_EQ(service->launch_error, std::nullopt);
  auto launched = shared_server().ensure_launched(*service);
  ASSERT_TRUE(launched) << launched.error().message;
  // The address comes from the launch and not from the key text, so requests through send reach
  // the server that is actually running.
  service->base_url = *launched;
}

void ProgramAgentTest::relay_through_shared_model(const PeerProcess*& model) {
  auto started_model = shared_server().model();
  ASSERT_TRUE(started_model) << started_model.error().message;
  // Set before the server is started, so the caller has the model even if the assertion below
  // fails. If the model itself does not start, the caller's pointer is left as it was.
  model = *started_model;
  service = relay_service(model->port());
  auto started = shared_server().ensure_started(*service);
  ASSERT_TRUE(started) << started.error().message;
}

}  // namespace quorvil::testing
