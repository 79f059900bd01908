// A service built while the process runs a UI self-check talks to the self-check's own agent
// server and carries its data root until a self-check run has been set up.
#include <gtest/gtest.h>

#include "agent/opencode_agent_service.h"
#include "sealed_case/ui_check_state.h"
#include "settings/api_keys_config.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::agent {
namespace {

class AgentSelfCheckConstruction : public ::testing::Test {
 protected:
  // The installed state belongs to the process and not to the fixture: build() is handed none of
  // it, yet its result changes with it. Clearing both values keeps one case from deciding the
  // outcome of the next.
  void TearDown() override {
    sealed_case::install_ui_check_state(std::nullopt);
    sealed_case::install_ui_check_run_record(std::nullopt);
  }
  // Goes through the real config parser with port 4096, so a 4555 in the resulting service can
  // only have come from the installed self-check state.
  OpencodeAgentService build() {
    auto config = settings::parse_api_keys_config(
        "[opencode]\nbase_url = \"http://127.0.0.1:4096\"\nport = 4096\noverride_global_config = false\n");
    EXPECT_TRUE(config) << config.error().message;
    return create_opencode_agent_service(config->opencode);
  }

  // The order matters: the two members below take their paths from dir, and since members are
  // destroyed in reverse, dir outlives them.
  testing::TempDir dir;
  testing::ScopedCwd cwd{dir / "work"};
  testing::ScopedEnv env{"QUORVIL_DATA_DIR", (dir / "data").string()};
};

TEST_F(AgentSelfCheckConstruction, NormalRunHasNoSelfCheckData) {
  OpencodeAgentService service = build();
  EXPECT_EQ(service.base_url, "http://127.0.0.1:4096");
  EXPECT_EQ(service.self_check_root, std::nullopt);
  EXPECT_FALSE(service.self_check_flag);
}

TEST_F(AgentSelfCheckConstruction, SelfCheckStateGivesItsPortRootAndFlag) {
  struct Case {
    int mode;
    std::uint64_t stage;
    bool flag;
  };
  // The flag needs both conditions. Mode 2 at stage 4 sets it, mode 2 at stage 3 falls short on
  // the stage, and mode 1 stays false even at stage 9.
  for (const Case& c : {Case{2, 4, true}, Case{2, 3, false}, Case{1, 9, false}}) {
    sealed_case::UiCheckState state{4555, "/checks/root", c.mode};
    state.stage = c.stage;
    sealed_case::install_ui_check_state(state);
    OpencodeAgentService service = build();
    EXPECT_EQ(service.base_url, "http://127.0.0.1:4555");
    // The port is held in three places, the URL, the service and its sidecar settings, and they
    // have to agree.
    EXPECT_EQ(service.port, 4555);
    EXPECT_EQ(service.sidecar.port, 4555);
    EXPECT_EQ(service.self_check_root, "/checks/root");
    EXPECT_EQ(service.self_check_flag, c.flag) << c.mode << "/" << c.stage;
  }
}

// The run record takes away the root and the flag although the state is still installed; the port
// keeps coming from that state.
TEST_F(AgentSelfCheckConstruction, SetUpRunLeavesOnlyThePort) {
  sealed_case::install_ui_check_state(sealed_case::UiCheckState{4555, "/checks/root", 2, 5});
  sealed_case::install_ui_check_run_record(sealed_case::UiCheckRunRecord{true, 3, "/checks/root"});
  OpencodeAgentService service = build();
  EXPECT_EQ(service.base_url, "http://127.0.0.1:4555");
  EXPECT_EQ(service.self_check_root, std::nullopt);
  EXPECT_FALSE(service.self_check_flag);
}

}  // namespace
}  // namespace quorvil::agent
