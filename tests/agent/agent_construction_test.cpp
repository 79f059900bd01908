// Building an agent service from key files: the server's address, the provider credentials
// and the launch environment with its private home.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "agent/agent_plugins.h"
#include "agent/opencode_agent_service.h"
#include "agent/server_password.h"
#include "settings/api_keys_config.h"
#include "sidecars/runtime_discovery.h"
#include "storage/account_scope.h"
#include "storage/meeting_records.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::agent {
namespace {

namespace fs = std::filesystem;
using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// One key file and what the service built from it must hold. The name becomes the test's suffix,
// so it must be unique and made of letters, digits and underscores.
struct ConstructionCase {
  const char* name;
  const char* key_file;
  const char* base_url;
  ProviderCredentials credentials;
};

class AgentConstructionTable : public ::testing::TestWithParam<ConstructionCase> {};

// Parses the key text, builds a service from its [opencode] part and compares the address,
// credentials, port and time limit. No server is started.
TEST_P(AgentConstructionTable, AddressAndCredentials) {
  const ConstructionCase& c = GetParam();
  TempDir dir;
  ScopedCwd cwd(dir / "work");
  ScopedEnv env;
  // The variable is removed so that a key in the developer's own environment can't stand in for
  // the credentials that a case expects to be unavailable.
  env.set("QUORVIL_DATA_DIR", (dir / "data").string()).set("OPENAI_API_KEY", std::nullopt);
  auto config = settings::parse_api_keys_config(c.key_file);
  ASSERT_TRUE(config) << config.error().message;
  OpencodeAgentService service = create_opencode_agent_service(config->opencode);
  EXPECT_EQ(service.base_url, c.base_url);
  EXPECT_EQ(service.credentials, c.credentials);
  EXPECT_EQ(service.port, config->opencode.port);
  EXPECT_EQ(service.timeout, std::chrono::seconds(180));
}

INSTANTIATE_TEST_SUITE_P(
    KeyFiles, AgentConstructionTable,
    ::testing::Values(
        ConstructionCase{"localhost_with_slashes_and_spaces",
                         "[opencode]\nbase_url = \"  http://localhost:4096//  \"\nport = 4096\n",
                         "http://127.0.0.1:4096", CredentialsUnavailable{}},
        ConstructionCase{"blank_address_takes_the_port", "[opencode]\nbase_url = \"   \"\nport = 4123\n",
                         "http://127.0.0.1:4123", CredentialsUnavailable{}},
        ConstructionCase{"direct_key_trimmed",
                         "[opencode]\nbase_url = \"http://127.0.0.1:4096\"\nport = 4096\nopenai_api_key = \" sk-1 \"\n",
                         "http://127.0.0.1:4096", DirectOpenAi{"https://api.openai.com/v1", "sk-1"}},
        ConstructionCase{"blank_direct_key_is_unavailable",
                         "[opencode]\nbase_url = \"http://127.0.0.1:4096\"\nport = 4096\nopenai_api_key = \"  \"\n",
                         "http://127.0.0.1:4096", CredentialsUnavailable{}},
        ConstructionCase{"relay_ending_in_v1_slash",
                         "[opencode]\nbase_url = \"\"\nport = 4096\nuse_velterand_server = true\n"
                         "server_base_url = \"https://relay.example/v1/\"\nuser_token = \" tok \"\n",
                         "http://127.0.0.1:4096", RelayCredentials{"https://relay.example/v1", "tok"}},
        ConstructionCase{"relay_gets_v1",
                         "[opencode]\nbase_url = \"\"\nport = 4096\nuse_velterand_server = true\n"
                         "server_base_url = \"https://relay.example//\"\nuser_token = \"tok\"\n",
                         "http://127.0.0.1:4096", RelayCredentials{"https://relay.example/v1", "tok"}},
        ConstructionCase{"short_relay_address_gets_v1",
                         "[opencode]\nbase_url = \"\"\nport = 4096\nuse_velterand_server = true\n"
                         "server_base_url = \"v1\"\nuser_token = \"tok\"\n",
                         "http://127.0.0.1:4096", RelayCredentials{"v1/v1", "tok"}},
        ConstructionCase{"relay_without_token",
                         "[opencode]\nbase_url = \"\"\nport = 4096\nuse_velterand_server = true\n"
                         "server_base_url = \"https://relay.example\"\nuser_token = \"  \"\n",
                         "http://127.0.0.1:4096",
                         InvalidCredentials{"Opencode Velterand mode requires [opencode].user_token"}},
        ConstructionCase{"relay_without_address_or_token",
                         "[opencode]\nbase_url = \"\"\nport = 4096\nuse_velterand_server = true\n"
                         "server_base_url = \"\"\nuser_token = \"\"\n",
                         "http://127.0.0.1:4096",
                         InvalidCredentials{"Opencode Velterand mode requires [opencode].server_base_url"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A fixed layout of data folders with other accounts' folders and names that only look like
// scope ids, and fake tools, so that the whole launch environment is known.
class AgentEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The canonical path has its symbolic links resolved. The service may report resolved paths,
    // and environment_of finds the root by plain text search, so both must spell it the same way.
    root = fs::canonical(dir.path());
    // Of these, u1a2b, uff, u5e and uabc are expected among the protected roots. u12AB has
    // capitals and u has nothing after the letter, so they don't count as scopes, and u0 is the
    // signed-out scope itself. They are spread over sessions, artifacts, homes and user data to
    // cover each place that is searched.
    for (const char* folder : {"data/sessions/u1a2b", "data/sessions/u12AB", "data/sessions/u", "data/sessions/u0",
                               "artifacts/uff", "work/.quorvil/opencode-home/u5e", "data/user/uabc", "tmp"}) {
      fs::create_directories(root / folder);
    }
    // The name would pass as a scope, but this is a file, so it must not appear among the
    // protected roots.
    write_file(root / "data/sessions/u3c", "a file named like a scope");
    for (const char* tool : {"py/bin/python3", "office/program/soffice"}) {
      fs::create_directories((root / tool).parent_path());
      write_file(root / tool, "#!/bin/sh\n");
      // The fake tools get the execute right, as a real interpreter or office program would have.
      fs::permissions(root / tool, fs::perms::owner_all);
    }
    // Every variable that could shift an expected path is either pointed below the root or
    // removed, so the result does not depend on the machine that runs the test.
    env.set("QUORVIL_DATA_DIR", (root / "data").string())
        .set("QUORVIL_SESSIONS_DIR", std::nullopt)
        .set("QUORVIL_ARTIFACTS_DIR", (root / "artifacts").string())
        .set("XDG_DATA_HOME", (root / "xdg").string())
        .set("TMPDIR", (root / "tmp").string())
        .set("QUORVIL_PYTHON_BIN", (root / "py/bin/python3").string())
        .set("QUORVIL_SOFFICE_BIN", (root / "office/program/soffice").string())
        .set("QUORVIL_FFMPEG_BIN", std::nullopt)
        .set("PATH", "/usr/bin:/bin")
        .set("OPENAI_API_KEY", std::nullopt);
    settings::override_api_keys_toml_path(root / "api_keys.toml");
  }
  // The key file path and the active account are held outside the fixture, so both are reset here;
  // tests that run later in the same process would otherwise see them.
  void TearDown() override {
    settings::override_api_keys_toml_path(std::nullopt);
    storage::set_active_account_scope(std::nullopt);
  }

  // The environment with every path under the test folder written as "<T>".
  std::vector<std::pair<std::string, std::string>> environment_of(const OpencodeAgentService& service) {
    std::vector<std::pair<std::string, std::string>> shown;
    // The pair is copied, so rewriting the value leaves the service's own environment as it was.
    for (auto [name, value] : service.sidecar.environment.entries()) {
      // Searches again from the start after each replacement, since a list such as PATH can hold
      // the root several times. The loop ends because "<T>" can't contain the root, which is an
      // absolute path.
      for (std::size_t at = value.find(root.string()); at != std::string::npos; at = value.find(root.string())) {
        value.replace(at, root.string().size(), "<T>");
      }
      // The password is not a fixed text, so it is compared with the process's own value here and
      // then replaced by a mark that the expected list can hold.
      if (name == "OPENCODE_SERVER_PASSWORD") {
        EXPECT_EQ(value, agent_server_password());
        value = "<password>";
      }
      shown.emplace_back(name, value);
    }
    return shown;
  }

  TempDir dir;
  fs::path root;
  ScopedEnv env;
};

// A complete relay setup with no base_url set. Tests change single fields of it, such as
// override_global_config, to see what that field alone does.
settings::OpencodeConfig relay_config() {
  settings::OpencodeConfig config;
  config.port = 4096;
  config.use_velterand_server = true;
  config.server_base_url = "https://relay.example";
  config.user_token = "relay-token";
  config.model = "gpt-x";
  return config;
}

// The names of the program's records in a meeting's data folder, as the guard reads them.
std::string meeting_records() {
  std::string joined;
  for (std::string_view name : storage::kMeetingRecordNames) joined += (joined.empty() ? "" : ":") + std::string(name);
  return joined;
}

// Compares the whole environment as an ordered list, so an added, missing or moved entry fails the
// test. No account is active, which gives the scope u0.
TEST_F(AgentEnvironmentTest, SignedOutEnvironmentInOrder) {
  ScopedCwd cwd(root / "work");
  OpencodeAgentService service = create_opencode_agent_service(relay_config());
  // The build carries the document skills: the agent reads them and its tools may read their scripts.
  const auto skills = sidecars::find_skills_resource_dir();
  // Must hold before the expected list is built, because the skills folder is read from this
  // optional just below.
  ASSERT_TRUE(skills);
  const std::string tools =
      "<T>/py/bin:<T>/office/program:" + skills->string() + ":<T>/py/bin/python3:<T>/office/program/soffice";
  // The variables OPENCODE_PURE to OPENAI_BASE_URL go with the managed home and its credentials,
  // and the rest mostly with the tools. The allowed roots are the temporary folder and this
  // scope's own folders, while the other scopes' folders stand in the protected list. The relay's
  // token and address appear under the OpenAI names, with /v1 added to the address.
  const std::vector<std::pair<std::string, std::string>> golden{
      {"OPENCODE_PURE", "1"},
      {"HOME", "<T>/work/.quorvil/opencode-home/u0"},
      {"USERPROFILE", "<T>/work/.quorvil/opencode-home/u0"},
      {"OPENCODE_TEST_HOME", "<T>/work/.quorvil/opencode-home/u0"},
      {"XDG_CONFIG_HOME", "<T>/work/.quorvil/opencode-home/u0/.config"},
      {"XDG_DATA_HOME", "<T>/work/.quorvil/opencode-home/u0/.local/share"},
      {"XDG_STATE_HOME", "<T>/work/.quorvil/opencode-home/u0/.local/state"},
      {"APPDATA", "<T>/work/.quorvil/opencode-home/u0/AppData/Roaming"},
      {"LOCALAPPDATA", "<T>/work/.quorvil/opencode-home/u0/AppData/Local"},
      {"QUORVIL_ALLOWED_ROOTS", "<T>/tmp:<T>/data/sessions/u0:<T>/data/user/u0"},
      {"QUORVIL_PROTECTED_ROOTS",
       "<T>/data/sessions/u1a2b:<T>/artifacts/uff:<T>/work/.quorvil/opencode-home/u5e:<T>/data/user/uabc"},
      {"QUORVIL_MEETING_RECORDS", meeting_records()},
      {"QUORVIL_USER_GRANTS_FILE", "<T>/work/.quorvil/opencode-home/u0/user-path-grants.json"},
      {"QUORVIL_SECRET_FILES", "<T>/api_keys.toml:<T>/xdg/Quorvil/secrets.json"},
      {"OPENCODE_ENABLE_EXA", "true"},
      {"OPENCODE_DISABLE_EXTERNAL_SKILLS", "1"},
      {"OPENCODE_DISABLE_PROJECT_CONFIG", "1"},
      {"OPENCODE_DISABLE_CLAUDE_CODE_PROMPT", "1"},
      {"XDG_CACHE_HOME", "<T>/work/.quorvil/opencode-home/.shared-cache"},
      {"OPENCODE_CONFIG_CONTENT", R"({"$schema":"https://opencode.ai/config.json","snapshot":false,"skills":{"paths":[")" +
                                      skills->string() + R"("]}})"},
      {"OPENAI_API_KEY", "relay-token"},
      {"OPENAI_BASE_URL", "https://relay.example/v1"},
      {"QUORVIL_SOFFICE_BIN", "<T>/office/program/soffice"},
      {"PATH", "<T>/py/bin:<T>/office/program:/usr/bin:/bin"},
      {"QUORVIL_TOOL_ROOTS", tools},
      {"PYTHONUTF8", "1"},
      {"PYTHONDONTWRITEBYTECODE", "1"},
      {"OPENCODE_DISABLE_AUTOUPDATE", "1"},
      {"OPENCODE_DISABLE_MODELS_FETCH", "1"},
      {"OPENCODE_DISABLE_LSP_DOWNLOAD", "1"},
      {"OPENCODE_DISABLE_DEFAULT_PLUGINS", "1"},
      {"NODE_USE_SYSTEM_CA", "1"},
      {"OPENCODE_SERVER_PASSWORD", "<password>"},
  };
  EXPECT_EQ(environment_of(service), golden);
  EXPECT_EQ(service.account_scope, "u0");
  EXPECT_EQ(service.model, std::optional<std::string>("gpt-x"));
  EXPECT_EQ(service.guard_error, std::nullopt);
  EXPECT_EQ(service.sidecar.working_directory, root / "work");

  const fs::path home = root / "work/.quorvil/opencode-home/u0";
  struct stat info {};
  ASSERT_EQ(::stat(home.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the access rights: all
  // for the owner, none for others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Compared as exact text, so a change of the plugin's version or of the spacing in the written
  // file must be made here too.
  EXPECT_EQ(testing::read_file(home / ".config/opencode/package.json"),
            R"({"dependencies":{"@opencode-ai/plugin":"1.2.27"}})");
  EXPECT_TRUE(fs::is_directory(home / ".config/opencode/node_modules"));
  EXPECT_TRUE(fs::is_regular_file(home / ".config/opencode/plugin/quorvil-fs-guard.js"));
}

TEST_F(AgentEnvironmentTest, TheFoldersThatKeepTheRelayTokenArePrivateFromTheirCreation) {
  ScopedCwd cwd(root / "new-work");
  const fs::path base = root / "new-work/.quorvil";
  // The folders must not exist yet; otherwise the rights found below could come from an earlier
  // creation and not from the construction under test.
  ASSERT_FALSE(fs::exists(base));
  auto mode = [](const fs::path& path) {
    struct stat info {};
    // lstat looks at the path itself, so a symbolic link would show its own mode and not that of
    // its target.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
  };
  OpencodeAgentService service = create_opencode_agent_service(relay_config());
  // Each run of the server makes its temporary folder below the home's.
  EXPECT_EQ(service.sidecar.temporary_parent, base / "opencode-home/u0/tmp");
  // Each level is checked by itself, because making a nested path can give the parents other
  // rights than the last folder.
  for (const fs::path& folder : {base, base / "opencode-home", base / "opencode-home/u0", base / "opencode-home/u0/tmp"}) {
    EXPECT_EQ(mode(folder), 0700u) << folder;
  }
  // The server writes the relay's key into the configuration file the construction made.
  EXPECT_EQ(mode(base / "opencode-home/u0/.config/opencode/opencode.json"), 0600u);

  // A home an earlier release left open is narrowed.
  ::chmod((base / "opencode-home/u0").c_str(), 0755);
  (void)create_opencode_agent_service(relay_config());
  // The second construction met a home with 0755, so this shows that the rights are set on an
  // existing folder too and not just when it is made.
  EXPECT_EQ(mode(base / "opencode-home/u0"), 0700u);
}

// The mirror of the signed-out test: with an account active, u0 is somebody else's scope and moves
// into the protected list, while the account's own folder must stay out of it.
TEST_F(AgentEnvironmentTest, AnotherScopeProtectsTheSignedOutFolders) {
  ScopedCwd cwd(root / "work");
  // Set before the service is built, since the construction takes its scope from the active
  // account.
  storage::set_active_account_scope(42);
  const std::string scope = storage::account_scope_for_user(42);
  OpencodeAgentService service = create_opencode_agent_service(relay_config());
  const auto& environment = service.sidecar.environment;
  EXPECT_EQ(service.account_scope, scope);
  EXPECT_EQ(*environment.find("HOME"), (root / "work/.quorvil/opencode-home" / scope).string());
  // The order is sessions, artifacts, homes, then user data. u0 appears once, under sessions,
  // because the layout has no u0 folder in the other three places.
  EXPECT_EQ(*environment.find("QUORVIL_PROTECTED_ROOTS"),
            (root / "data/sessions/u0").string() + ":" + (root / "data/sessions/u1a2b").string() + ":" +
                (root / "artifacts/uff").string() + ":" +
                (root / "work/.quorvil/opencode-home/u5e").string() + ":" + (root / "data/user/uabc").string());
}

// With the global override off, the service keeps the user's own home: no HOME, XDG or credential
// entries, no guard roots and no model, although the configuration names one.
TEST_F(AgentEnvironmentTest, WithoutTheManagedHomeOnlyTheToolEntries) {
  ScopedCwd cwd(root / "work");
  settings::OpencodeConfig config = relay_config();
  config.override_global_config = false;
  OpencodeAgentService service = create_opencode_agent_service(config);
  std::vector<std::string> names;
  for (const auto& [name, value] : service.sidecar.environment.entries()) names.push_back(name);
  // OPENCODE_DISABLE_PROJECT_CONFIG is in both lists but at different places: here it follows the
  // default plugins entry, while with the managed home it comes earlier, among that home's
  // entries.
  EXPECT_EQ(names, (std::vector<std::string>{"QUORVIL_SOFFICE_BIN", "PATH", "QUORVIL_TOOL_ROOTS", "PYTHONUTF8",
                                             "PYTHONDONTWRITEBYTECODE", "OPENCODE_DISABLE_AUTOUPDATE",
                                             "OPENCODE_DISABLE_MODELS_FETCH", "OPENCODE_DISABLE_LSP_DOWNLOAD",
                                             "OPENCODE_DISABLE_DEFAULT_PLUGINS", "OPENCODE_DISABLE_PROJECT_CONFIG",
                                             "NODE_USE_SYSTEM_CA", "OPENCODE_SERVER_PASSWORD"}));
  EXPECT_EQ(service.model, std::nullopt);
  EXPECT_FALSE(fs::exists(root / "work/.quorvil/opencode-home/u0"));
  // The server's runs still make their temporary folders in a private folder of the program's.
  EXPECT_EQ(service.sidecar.temporary_parent, root / "work/.quorvil/agent-tmp");
  // perms::all covers the nine access bits, so the comparison asks for full rights for the owner
  // and none for group or others.
  EXPECT_EQ(fs::status(root / "work/.quorvil/agent-tmp").permissions() & fs::perms::all, fs::perms::owner_all);
}

// The link leads to an exact copy of the guard, so the content is right and the link alone is the
// reason for the refusal.
TEST_F(AgentEnvironmentTest, LinkAtTheGuardRefusesTheStart) {
  ScopedCwd cwd(root / "work");
  OpencodeAgentService first = create_opencode_agent_service(relay_config());
  // The first construction must succeed, as it puts the real guard file in place that the test
  // then moves.
  ASSERT_EQ(first.guard_error, std::nullopt);
  const fs::path guard = root / "work/.quorvil/opencode-home/u0/.config/opencode/plugin/quorvil-fs-guard.js";
  fs::rename(guard, root / "good-copy.js");
  fs::create_symlink(root / "good-copy.js", guard);
  OpencodeAgentService second = create_opencode_agent_service(relay_config());
  EXPECT_EQ(second.guard_error, std::optional<std::string>(std::string(kGuardRefusal)));
  // The refusal leaves the link where it is; it is neither replaced by a fresh copy nor removed.
  EXPECT_TRUE(fs::is_symlink(guard));
}

// Goes through three causes in turn: no resource folder at all, an empty guard file, and a target
// that can't be written. Each one must give an error and not a home without its guard.
TEST(AgentGuardInstall, MissingOrEmptyResourceIsRefused) {
  TempDir dir;
  auto missing = install_fs_guard(std::nullopt, dir / "home");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, kGuardRefusal);
  write_file(dir / "res/opencode-plugin/quorvil-fs-guard.js", "");
  EXPECT_FALSE(install_fs_guard(dir / "res", dir / "home"));
  write_file(dir / "res/opencode-plugin/quorvil-fs-guard.js", "export const QuorvilFsGuard = async () => ({})\n");
  // The source is now valid, but a folder stands at the place of the target file, so just the
  // installation step can fail.
  fs::create_directories(dir / "home/.config/opencode/plugin/quorvil-fs-guard.js");
  EXPECT_FALSE(install_fs_guard(dir / "res", dir / "home"));
}

}  // namespace
}  // namespace quorvil::agent
