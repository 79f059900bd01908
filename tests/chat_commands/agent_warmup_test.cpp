// The warm-up of a meeting's chat with the real agent server the program starts from the key
// file: it reuses the server running for the program, and once the key file names another port
// it takes that server's place, so that one agent server runs.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agent/opencode_agent_service.h"
#include "agent/managed_sidecar.h"
#include "chat_commands/agent_warmup.h"
#include "sessions/session_manager.h"
#include "settings/api_keys_config.h"
#include "sidecars/process_control.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "support/agent_server.h"
#include "support/net_helpers.h"
#include "support/pipeline_model.h"
#include "support/run_task.h"
#include "support/scoped_cwd.h"

namespace quorvil::chat_commands {
namespace {

namespace fs = std::filesystem;
constexpr std::chrono::seconds kWarmupLimit{180};

class AgentWarmupTest : public testing::AgentRootTest {
 protected:
  void SetUp() override {
    AgentRootTest::SetUp();
    env.set("QUORVIL_SESSIONS_DIR", (root / "sessions").string());
    cwd.emplace(root / "work");
    storage::set_active_account_scope(0);
    agent::set_managed_scope(std::nullopt);
    m_store = storage::StorageRoot::active_account(root / "sessions");
    m_sessions = std::make_shared<sessions::SessionManager>(m_store);
    for (const char* id : {"m1", "m2"}) meeting(id);
  }
  void TearDown() override {
    testing::stop_program_agent_servers();
    storage::set_active_account_scope(std::nullopt);
    AgentRootTest::TearDown();
  }

  void meeting(const std::string& id) {
    storage::SessionMetadata record;
    record.id = id;
    record.name = "Budget review";
    record.state = storage::SessionState::Ready;
    record.created_at = record.updated_at = "2026-03-01T10:00:00+00:00";
    fs::create_directories(storage::session_dir_path(m_store, id) / "data");
    ASSERT_TRUE(storage::save_session_metadata(m_store, record));
  }
  // The warm-up's service as the key file gives it, with the agent server on `port` relayed to a
  // server that is never asked, then the warm-up of meeting `id` with it.
  void warm(const std::string& id, std::uint16_t port) {
    testing::write_file(root / "api_keys.toml",
                        fmt::format("[opencode]\nbase_url = \"\"\nport = {}\nuse_velterand_server = true\n"
                                    "server_base_url = \"http://127.0.0.1:9\"\nuser_token = \"relay-token\"\n",
                                    port));
    auto config = settings::load_api_keys_config();
    ASSERT_TRUE(config) << config.error().message;
    agent::OpencodeAgentService service = agent::create_opencode_agent_service(config->opencode);
    service.sidecar = testing::with_patient_start(std::move(service.sidecar));
    auto warmed = testing::run(warmup_with_service(id, *m_sessions, std::move(service)), kWarmupLimit);
    ASSERT_TRUE(warmed) << warmed.error().message;
  }
  static std::optional<std::uint32_t> server() {
    return testing::run(agent::process_sidecar_manager()->sidecar_pid("opencode"));
  }
  static std::vector<std::uint32_t> listeners(std::uint16_t port) {
    return testing::run(sidecars::list_port_listeners(port)).value_or(std::vector<std::uint32_t>{});
  }

  std::optional<testing::ScopedCwd> cwd;
  storage::StorageRoot m_store = storage::StorageRoot::fixed("/nonexistent");
  std::shared_ptr<sessions::SessionManager> m_sessions;
};

TEST_F(AgentWarmupTest, OneAgentServerRunsForTheProgram) {
  const std::uint16_t first_port = testing::free_tcp_port();
  ASSERT_NO_FATAL_FAILURE(warm("m1", first_port));
  const auto first = server();
  ASSERT_TRUE(first);
  EXPECT_EQ(listeners(first_port), std::vector<std::uint32_t>{*first});

  // Another meeting's warm-up takes the running server.
  ASSERT_NO_FATAL_FAILURE(warm("m2", first_port));
  EXPECT_EQ(server(), first);

  // The key file names another port now: the server there takes the first one's place.
  const std::uint16_t second_port = testing::free_tcp_port();
  ASSERT_NE(second_port, first_port);
  ASSERT_NO_FATAL_FAILURE(warm("m1", second_port));
  const auto second = server();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_FALSE(sidecars::process_alive(*first));
  EXPECT_EQ(listeners(first_port), std::vector<std::uint32_t>{});
  EXPECT_EQ(listeners(second_port), std::vector<std::uint32_t>{*second});
}

}  // namespace
}  // namespace quorvil::chat_commands
