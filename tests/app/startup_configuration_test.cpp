// The configuration steps of the start: speech and routing migrations, the sign-in token
// migration and account restore, the recorder-sidecar variables and the tool registry.
#include <gtest/gtest.h>

#include "account/account_restore.h"
#include "app/tool_registry_setup.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "settings/settings_file.h"
#include "settings/settings_migrations.h"
#include "settings/sidecar_launch_settings.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::app {
namespace {

struct CountingSaver {
  int saves = 0;
  bool fail = false;
  settings::SettingsSaver saver() {
    return [this](const settings::Settings&) -> core::Status {
      ++saves;
      if (fail) return core::fail("Failed to write settings: disk full");
      return core::ok();
    };
  }
};

TEST(SpeechMigrationTest, OlderKeyFileKeysAsOneTable) {
  const auto defaults = *settings::default_settings().asr_transcription;
  struct Case {
    const char* key_file;
    std::function<void(const settings::AsrTranscriptionSettings&)> check;
  } cases[] = {
      {"dev_mode = false\n",
       [](const settings::AsrTranscriptionSettings& s) {
         EXPECT_EQ(s.provider, settings::AsrProvider::Elevenlabs);
         EXPECT_EQ(s.tier, settings::AsrTier::Quality);
         EXPECT_EQ(s.cloud_stt_mode, settings::CloudSttMode::RealtimeBatch);
         EXPECT_EQ(s.primary_language, settings::AsrLanguage::Auto);
         EXPECT_EQ(s.fallback_language, settings::AsrLanguage::En);
         EXPECT_TRUE(s.dual_call_enabled);
         EXPECT_EQ(s.audio_chunk_duration, 10.0);
         EXPECT_FALSE(s.combine_input_output_stream || s.use_velterand_server);
         EXPECT_TRUE(s.use_custom_audio_capture);  // the program's own capture, as the defaults
       }},
      {"[asr]\nuse_custom_audio_capture = false\n", [](const auto& s) { EXPECT_FALSE(s.use_custom_audio_capture); }},
      {"[asr]\nuse_custom_audio_capture = \"no\"\n", [](const auto& s) { EXPECT_TRUE(s.use_custom_audio_capture); }},
      {"[asr]\nprovider = \"Deepgram\"\n", [](const auto& s) { EXPECT_EQ(s.provider, settings::AsrProvider::Elevenlabs); }},
      {"[asr]\nprovider = \"openai-gpt-4o-mini-transcribe\"\n", [](const auto& s) { EXPECT_EQ(s.provider, settings::AsrProvider::Openai); }},
      {"[asr]\nprovider = \"speechmatics\"\n",
       [](const auto& s) { EXPECT_EQ(s.provider, settings::AsrProvider::SpeechmaticsRealtime); }},
      {"[asr]\ncloud_stt_mode = \" Realtime \"\n", [](const auto& s) { EXPECT_EQ(s.cloud_stt_mode, settings::CloudSttMode::Realtime); }},
      {"[asr]\naudio_chunk_duration = 5\ntier = \"cost\"\n",
       [](const auto& s) {
         EXPECT_EQ(s.audio_chunk_duration, 5.0);
         EXPECT_EQ(s.tier, settings::AsrTier::Cost);
       }},
      {"[asr]\nprimary_language = \"pt-BR\"\n", [](const auto& s) { EXPECT_EQ(s.primary_language, settings::AsrLanguage::Auto); }},
      {"[asr]\nprimary_language = \"pt-br\"\ncombine_input_output_stream = true\n[asr.elevenlabs]\n"
       "use_velterand_server = true\n",
       [](const auto& s) {
         EXPECT_EQ(s.primary_language, settings::AsrLanguage::PtBr);
         EXPECT_TRUE(s.combine_input_output_stream && s.use_velterand_server);
       }},
      // Not TOML: the compiled-in defaults unchanged.
      {"[asr\n", [&](const auto& s) { EXPECT_EQ(s, defaults); }},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key_file);
    testing::write_file(dir / "api_keys.toml", c.key_file);
    CountingSaver saver;
    settings::Settings start = settings::default_settings();
    start.asr_transcription.reset();
    settings::SettingsState state(start, saver.saver());
    migrate_asr_settings(state, defaults, dir / "api_keys.toml");
    EXPECT_EQ(saver.saves, 1);
    c.check(*current_settings(state).asr_transcription);
  }
}

TEST(SpeechMigrationTest, PresentSettingsAreLeftAloneAndAFailedSaveIsPrinted) {
  testing::TempDir dir;
  CountingSaver saver;
  settings::SettingsState kept(settings::default_settings(), saver.saver());
  migrate_asr_settings(kept, {}, dir / "missing.toml");
  migrate_auth_runtime_config(kept, true);
  EXPECT_EQ(saver.saves, 0);

  saver.fail = true;
  settings::Settings bare = settings::default_settings();
  bare.asr_transcription.reset();
  bare.auth_runtime_config.reset();
  settings::SettingsState state(bare, saver.saver());
  ::testing::internal::CaptureStderr();
  migrate_asr_settings(state, *settings::default_settings().asr_transcription, dir / "missing.toml");
  migrate_auth_runtime_config(state, true);
  auto printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("[asr_migration] failed to persist migrated settings to config.json: Failed to write "
                         "settings: disk full"),
            std::string::npos);
  EXPECT_NE(printed.find("[auth_migration] failed to persist default auth_runtime_config to config.json: "),
            std::string::npos);
  auto now = current_settings(state);
  EXPECT_EQ(now.asr_transcription, settings::default_settings().asr_transcription);  // in memory all the same
  EXPECT_EQ(now.auth_runtime_config, (settings::AuthRuntimeConfig{settings::RoutingMode::LocalDirect, settings::CredentialSource::ConfigToken}));
  auto runtime = build_runtime_config(state, false);
  EXPECT_EQ(runtime.language, now.language);
  EXPECT_FALSE(runtime.override_global_config);
}

TEST(AccountRestoreTest, ATokenUnderTheEarlierServiceIsMovedAndRestored) {
  platform::MemorySecretStore secrets;
  ASSERT_TRUE(secrets.save(account::kEarlierTokenService, account::kTokenAccount, "tok-1"));
  testing::LogCapture log;
  account::migrate_keychain_token(secrets);
  EXPECT_EQ(secrets.load(account::kTokenService, account::kTokenAccount).value(), "tok-1");
  EXPECT_EQ(secrets.load(account::kEarlierTokenService, account::kTokenAccount).value(), std::nullopt);
  EXPECT_TRUE(log.contains("keyring: migrated desktop login token from com.velterand.desktop to com.quorvil.desktop"));

  account::TokenStore store(std::shared_ptr<platform::SecretStore>(&secrets, [](auto*) {}));
  ::testing::internal::CaptureStdout();
  auto restored = restore_account(store, {settings::RoutingMode::LocalDirect, settings::CredentialSource::ConfigToken});
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("[auth] restored signed-in auth state from keyring at startup"),
            std::string::npos);
  EXPECT_EQ(restored.effective, (settings::AuthRuntimeConfig{settings::RoutingMode::VelterandServer, settings::CredentialSource::DesktopLoginToken}));
  // The scope follows the settings' routing, not the effective one.
  EXPECT_TRUE(restored.use_local_scope);
}

TEST(AccountRestoreTest, TokensUnderBothServicesStayWhereTheyAre) {
  platform::MemorySecretStore secrets;
  ASSERT_TRUE(secrets.save(account::kEarlierTokenService, account::kTokenAccount, "old"));
  ASSERT_TRUE(secrets.save(account::kTokenService, account::kTokenAccount, "new"));
  account::migrate_keychain_token(secrets);
  EXPECT_EQ(secrets.load(account::kTokenService, account::kTokenAccount).value(), "new");
  EXPECT_EQ(secrets.load(account::kEarlierTokenService, account::kTokenAccount).value(), "old");
  ASSERT_TRUE(secrets.remove(account::kTokenService, account::kTokenAccount));
  secrets.fail_saves_with("locked");
  account::migrate_keychain_token(secrets);  // the write fails: both items stay as they are
  EXPECT_EQ(secrets.load(account::kEarlierTokenService, account::kTokenAccount).value(), "old");
}

TEST(AccountRestoreTest, TheLocalScopeAsOneTable) {
  using R = settings::RoutingMode;
  using C = settings::CredentialSource;
  struct Case {
    settings::AuthRuntimeConfig settings;
    std::optional<std::string> token;
    bool store_fails;
    bool local_scope;
  } cases[] = {
      {{R::VelterandServer, C::DesktopLoginToken}, std::nullopt, false, false},
      {{R::VelterandServer, C::ConfigToken}, std::nullopt, false, true},
      {{R::VelterandServer, C::ConfigToken}, "t", false, false},
      {{R::LocalDirect, C::DesktopLoginToken}, std::nullopt, false, true},
      {{R::VelterandServer, C::DesktopLoginToken}, std::nullopt, true, false},
      {{R::VelterandServer, C::ConfigToken}, std::nullopt, true, true},
  };
  for (const auto& c : cases) {
    auto secrets = std::make_shared<platform::MemorySecretStore>();
    if (c.token) {
      ASSERT_TRUE(secrets->save(account::kTokenService, account::kTokenAccount, *c.token));
    }
    if (c.store_fails) secrets->fail_with("no keyring");
    account::TokenStore store(secrets);
    ::testing::internal::CaptureStdout();
    auto restored = restore_account(store, c.settings);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(restored.use_local_scope, c.local_scope) << to_string(c.settings.routing_mode) << " "
                                                       << to_string(c.settings.credential_source);
    EXPECT_EQ(restored.effective, c.token ? settings::AuthRuntimeConfig{} : c.settings);
  }
}

TEST(RecorderSidecarConfigTest, VariablesAsOneTable) {
  struct Case {
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::function<void(const settings::RecorderSidecarConfig&)> check;
  } cases[] = {
      {{},
       [](const settings::RecorderSidecarConfig& c) {
         EXPECT_TRUE(c.enabled);
         EXPECT_EQ(c.port, 3030);
         EXPECT_EQ(c.name, "screenpipe");
         EXPECT_EQ(c.program, "screenpipe");
         EXPECT_TRUE(c.arguments.empty());
         EXPECT_EQ(c.health_endpoint, "/health");
         EXPECT_EQ(c.base_url, "http://127.0.0.1:3030");
         EXPECT_TRUE(c.environment.empty());
       }},
      {{{"QUORVIL_ENABLE_SCREENPIPE", ""}}, [](const auto& c) { EXPECT_FALSE(c.enabled); }},
      {{{"QUORVIL_ENABLE_SCREENPIPE", "TRUE"}}, [](const auto& c) { EXPECT_TRUE(c.enabled); }},
      {{{"QUORVIL_ENABLE_SCREENPIPE", "0"}}, [](const auto& c) { EXPECT_FALSE(c.enabled); }},
      {{{"QUORVIL_ENABLE_SCREENPIPE", " yes"}}, [](const auto& c) { EXPECT_FALSE(c.enabled); }},
      {{{"QUORVIL_SCREENPIPE_PORT", "+8080"}},
       [](const auto& c) {
         EXPECT_EQ(c.port, 8080);
         EXPECT_EQ(c.base_url, "http://127.0.0.1:8080");
       }},
      {{{"QUORVIL_SCREENPIPE_PORT", "70000"}}, [](const auto& c) { EXPECT_EQ(c.port, 3030); }},
      {{{"QUORVIL_SCREENPIPE_PORT", "+"}}, [](const auto& c) { EXPECT_EQ(c.port, 3030); }},
      {{{"QUORVIL_SCREENPIPE_PORT", "-1"}}, [](const auto& c) { EXPECT_EQ(c.port, 3030); }},
      {{{"QUORVIL_SCREENPIPE_PORT", "80a"}}, [](const auto& c) { EXPECT_EQ(c.port, 3030); }},
      {{{"QUORVIL_SCREENPIPE_PORT", ""}}, [](const auto& c) { EXPECT_EQ(c.port, 3030); }},
      {{{"QUORVIL_SCREENPIPE_PORT", "0"}}, [](const auto& c) { EXPECT_EQ(c.port, 0); }},
      {{{"QUORVIL_SCREENPIPE_PORT", "9000"}, {"QUORVIL_SCREENPIPE_BASE_URL", " http://h:1 "}},
       [](const auto& c) { EXPECT_EQ(c.base_url, " http://h:1 "); }},
      {{{"QUORVIL_SCREENPIPE_ARGS", "   --fps  1   "}},
       [](const auto& c) { EXPECT_EQ(c.arguments, (std::vector<std::string>{"--fps", "1"})); }},
      {{{"QUORVIL_SCREENPIPE_NAME", "   "}, {"QUORVIL_SCREENPIPE_BIN", " /opt/sp "}},
       [](const auto& c) {
         EXPECT_EQ(c.name, "screenpipe");
         EXPECT_EQ(c.program, " /opt/sp ");
       }},
      {{{"SCREENPIPE_X", "1"}, {"SCREENPIPE_", "2"}, {"QUORVIL_SCREENPIPE_PORT", "1"}},
       [](const auto& c) {
         EXPECT_EQ(c.environment, (std::map<std::string, std::string>{{"SCREENPIPE_", "2"}, {"SCREENPIPE_X", "1"}}));
       }},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv env;
    for (const char* name : {"QUORVIL_ENABLE_SCREENPIPE", "QUORVIL_SCREENPIPE_PORT", "QUORVIL_SCREENPIPE_NAME",
                             "QUORVIL_SCREENPIPE_BIN", "QUORVIL_SCREENPIPE_ARGS", "QUORVIL_SCREENPIPE_HEALTH_ENDPOINT",
                             "QUORVIL_SCREENPIPE_BASE_URL"}) {
      env.set(name, std::nullopt);
    }
    for (const auto& [name, value] : c.env) env.set(name, value);
    SCOPED_TRACE(::testing::PrintToString(c.env));
    c.check(settings::read_recorder_sidecar_config());
  }
  auto spec = settings::agent_sidecar_spec();
  EXPECT_EQ(spec.program, "opencode");
  EXPECT_EQ(spec.arguments, (std::vector<std::string>{"serve", "--port", "4096"}));
}

TEST(ToolRegistrySetupTest, TheSpeechToolNeedsAQwenKey) {
  testing::ScopedEnv env("QUORVIL_SKILLS_DIR", std::nullopt);
  const std::vector<std::string> base = {"task_extract", "skills_list", "skills_execute", "pipeline_process"};
  auto keys = settings::default_app_config();
  for (const char* key : {"", "   "}) {
    keys.qwen.api_key = key;
    auto setup = build_mcp_server(keys);
    EXPECT_EQ(setup.state->registry.tool_names(), base);
    EXPECT_FALSE(setup.speech_tool);
    EXPECT_FALSE(setup.speech_client);
  }
  keys.qwen.api_key = "qk";
  auto setup = build_mcp_server(keys);
  auto with_speech = base;
  with_speech.push_back("asr_transcribe");
  EXPECT_EQ(setup.state->registry.tool_names(), with_speech);
  EXPECT_EQ(setup.state->registry.name(), "velterand-mcp");
  EXPECT_EQ(setup.state->registry.version(), "0.3.5");
  ASSERT_TRUE(setup.speech_tool);
  EXPECT_EQ(setup.speech_tool->model, "paraformer-v2");
  EXPECT_EQ(setup.speech_tool->timeout, std::chrono::seconds(300));
  EXPECT_TRUE(setup.speech_client);
  EXPECT_EQ(setup.skills_folder, ".quorvil/skills");
  env.set("QUORVIL_SKILLS_DIR", "");
  EXPECT_EQ(build_mcp_server(keys).skills_folder, "");
  env.set("QUORVIL_SKILLS_DIR", "/srv/skills");
  EXPECT_EQ(build_mcp_server(keys).skills_folder, "/srv/skills");
}

}  // namespace
}  // namespace quorvil::app
