#include "support/recording_desktop.h"

#include "account/token_store.h"
#include "agent/opencode_agent_service.h"
#include "agent/managed_sidecar.h"
#include "app/shell_assembly.h"
#include "platform/power/fake_power_assertion.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "support/net_helpers.h"
#include "support/recording_app.h"
#include "support/run_task.h"

namespace quorvil::recording {

using namespace std::chrono_literals;

void RecordingDesktopTest::set_up_recording_desktop(std::shared_ptr<platform::audio::AudioBackend> audio,
                                                    const std::string& token) {
  // The agent server keeps its homes, its temporary files and its logs in this test's folder.
  env.set("QUORVIL_DATA_DIR", (dir() / "data").string())
      .set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string())
      .set("TMPDIR", (dir() / "tmp").string())
      .set("OPENCODE_PROMPTS_DIR", testing::prompt_documents_dir().string());
  std::filesystem::create_directories(dir() / "tmp");
  cwd.emplace(dir() / "work");
  storage::set_active_account_scope(7);
  agent::set_managed_scope(std::nullopt);
  secrets = std::make_shared<platform::MemorySecretStore>();
  ASSERT_TRUE(account::TokenStore(secrets).save(token));
  manager = std::make_shared<sessions::SessionManager>(root());
  manage_recording_states(host->states(), manager,
                          {std::move(audio), std::make_shared<platform::power::FakePowerAssertion>(), secrets});
}

settings::ApiKeysConfig RecordingDesktopTest::agent_keys() const {
  auto keys = settings::default_app_config();
  keys.opencode.base_url = "";
  keys.opencode.port = testing::free_tcp_port();
  keys.opencode.use_velterand_server = true;
  keys.opencode.server_base_url = model.url("");
  // The relay is not the sign-in server (the key file names none), so the sign-in token does
  // not go to it: the key file names the relay's token, the one the account signed in with.
  keys.opencode.user_token = "relay-token";
  return keys;
}

void RecordingDesktopTest::use_realtime_speech() { start_realtime_speech(host->states(), dir(), realtime, agent_keys()); }

void RecordingDesktopTest::tear_down_recording_desktop() {
  stop_recording_services(host->states());
  testing::run(agent::process_sidecar_manager()->stop_all_sidecars(), 60s);
  settings::install_self_check_api_keys(std::nullopt);
  storage::set_active_account_scope(std::nullopt);
}

::testing::AssertionResult RecordingDesktopTest::record_from_widget() {
  if (auto opened = host->open_widget_and_chat(); !opened) {
    return ::testing::AssertionFailure() << "the widget and the chat did not open: " << opened.error().message;
  }
  return host->click("main", ".widget-record");
}

}  // namespace quorvil::recording
