/*
 * Tests how api_keys.toml becomes a configuration record, from plain text and from real files. The
 * table-driven part feeds strings straight to the parser, while the file-based fixture redirects
 * the development path into a temporary folder and moves the working directory beside it, so both
 * places the loader looks are under the test's control. Several tests then go on to the values
 * derived from a loaded record, namely the server address, the billing host and developer mode.
 * The path override, the self-check record and the cached developer mode belong to the whole
 * process, so tests that set the first two must also reset them.
 */
#include "settings/api_keys_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/toml_depth.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::settings {
namespace {

// The address expected whenever the text has no [asr.elevenlabs] table.
const std::string kServer(product_server_base_url());

// Two sibling folders stand for the two places a key file may lie: "checkout" is the overridden
// development path, "cwd" the fallback. Neither holds a file until a test writes one.
class ApiKeysConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both variables feed the built-in record, so values from the machine running the tests would
    // change the expected results.
    env.set("OPENAI_API_KEY", std::nullopt);
    env.set("QWEN_API_KEY", std::nullopt);
    override_api_keys_toml_path(dir / "checkout" / "api_keys.toml");
    std::filesystem::create_directories(dir / "checkout");
    std::filesystem::create_directories(dir / "cwd");
    // Remembered before the move, since TearDown has to get back to it.
    previous_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir / "cwd");
  }
  void TearDown() override {
    // The process must leave the temporary folder before the TempDir member, destroyed after
    // TearDown, removes it.
    std::filesystem::current_path(previous_cwd);
    // Without this reset, later tests that ask for the real path would be given a folder that no
    // longer exists.
    override_api_keys_toml_path(std::nullopt);
  }
  void write_key_file(const std::string& text) { testing::write_file(dir / "checkout" / "api_keys.toml", text); }

  testing::ScopedEnv env;
  testing::TempDir dir;
  std::filesystem::path previous_cwd;
};

// A missing file is not an error: the whole built-in record comes back, including an opencode
// section that a written file would have to spell out.
TEST_F(ApiKeysConfigTest, NoFileGivesTheBuiltInRecord) {
  auto config = load_api_keys_config();
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(*config, default_app_config());
  EXPECT_FALSE(config->dev_mode);
  EXPECT_TRUE(config->office_runtime_enabled);
  EXPECT_TRUE(config->opencode.use_velterand_server);
  EXPECT_TRUE(config->opencode.override_global_config);
  EXPECT_EQ(config->opencode.port, 4096);
  EXPECT_EQ(config->opencode.base_url, "http://127.0.0.1:4096");
  EXPECT_EQ(config->opencode.model, "openai/gpt-5.3-codex");
  // The key is absent, not empty, because SetUp unset its variable.
  EXPECT_FALSE(config->opencode.openai_api_key);
  EXPECT_EQ(config->asr.elevenlabs.server_base_url, kServer);
  EXPECT_EQ(resolve_server_base_url().value_or("?"), kServer);
  EXPECT_FALSE(dev_mode_enabled());
}

// What a written file gives, one case per row: a table missing versus a key missing,
// required keys, types and ranges.
struct ParseCase {
  // Also becomes the gtest case name, so it may hold only letters, digits and underscores.
  const char* name;
  const char* text;
  // Either the failure text, or a check of the record.
  const char* error = nullptr;
  // Called when error is null. A row with neither would call an empty function, which throws.
  std::function<void(const ApiKeysConfig&)> check = {};
};

// Needs no folders, because parse_api_keys_config takes the text itself.
class ParseTableTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTableTest, Case) {
  testing::ScopedEnv env("OPENAI_API_KEY", std::nullopt);
  // Set to a recognisable value so that a row can tell the environment's key from a written one.
  env.set("QWEN_API_KEY", "qwen-from-env");
  const auto& c = GetParam();
  auto config = parse_api_keys_config(c.text);
  if (c.error) {
    ASSERT_FALSE(config) << c.name;
    EXPECT_EQ(config.error().message, c.error) << c.name;
  } else {
    ASSERT_TRUE(config) << c.name << ": " << config.error().message;
    c.check(*config);
  }
}

// The rows pin down one distinction. A missing table takes the built-in section, but a table that
// is present starts bare: its required keys must be there, and its optional keys do not borrow the
// built-in values. So "[qwen]" alone is an error even though the environment has a key, while
// empty text takes that key.
INSTANTIATE_TEST_SUITE_P(
    KeyFile, ParseTableTest,
    ::testing::Values(
        ParseCase{"only_dev_mode", "dev_mode = true\n", nullptr,
                  [](const ApiKeysConfig& c) {
                    // Built inside the check, which runs while the test's variables are set, so
                    // both records carry the same environment key.
                    auto expected = default_app_config();
                    expected.dev_mode = true;
                    EXPECT_EQ(c, expected);
                  }},
        ParseCase{"opencode_base_url_and_port_only", "[opencode]\nbase_url = \"http://x\"\nport = 5000\n", nullptr,
                  [](const ApiKeysConfig& c) {
                    EXPECT_EQ(c.opencode.base_url, "http://x");
                    EXPECT_EQ(c.opencode.port, 5000);
                    // The built-in model name does not leak into a written table.
                    EXPECT_FALSE(c.opencode.model);
                    EXPECT_FALSE(c.opencode.openai_api_key);
                    EXPECT_FALSE(c.opencode.agent);
                    EXPECT_FALSE(c.opencode.tools_json);
                    EXPECT_FALSE(c.opencode.variant);
                    // These two are plain strings, so a missing key reads as empty, unlike the
                    // optional fields above.
                    EXPECT_EQ(c.opencode.server_base_url, "");
                    EXPECT_EQ(c.opencode.user_token, "");
                    EXPECT_FALSE(c.opencode.use_velterand_server);  // not the built-in true
                    EXPECT_TRUE(c.opencode.override_global_config);
                  }},
        ParseCase{"opencode_inline_table", "opencode = { base_url = \"u\", port = 1, model = \"m\" }\n", nullptr,
                  [](const ApiKeysConfig& c) { EXPECT_EQ(c.opencode.model, "m"); }},
        ParseCase{"opencode_without_port", "[opencode]\nbase_url = \"http://x\"\n",
                  "Failed to parse api_keys.toml: missing field `port` for key `opencode`"},
        ParseCase{"empty_opencode", "[opencode]\n",
                  "Failed to parse api_keys.toml: missing field `base_url` for key `opencode`"},
        ParseCase{"port_too_large", "[opencode]\nbase_url = \"u\"\nport = 70000\n",
                  "Failed to parse api_keys.toml: invalid value: integer `70000`, expected u16 for key `opencode.port`"},
        ParseCase{"port_negative", "[opencode]\nbase_url = \"u\"\nport = -1\n",
                  "Failed to parse api_keys.toml: invalid value: integer `-1`, expected u16 for key `opencode.port`"},
        ParseCase{"port_as_string", "[opencode]\nbase_url = \"u\"\nport = \"4096\"\n",
                  "Failed to parse api_keys.toml: invalid type: string \"4096\", expected u16 for key `opencode.port`"},
        ParseCase{"qwen_without_key_ignores_env", "[qwen]\n",
                  "Failed to parse api_keys.toml: missing field `api_key` for key `qwen`"},
        ParseCase{"no_qwen_takes_env", "", nullptr,
                  [](const ApiKeysConfig& c) { EXPECT_EQ(c.qwen.api_key, "qwen-from-env"); }},
        ParseCase{"qwen_written", "[qwen]\napi_key = \"k\"\n", nullptr,
                  [](const ApiKeysConfig& c) { EXPECT_EQ(c.qwen.api_key, "k"); }},
        ParseCase{"asr_with_only_legacy_provider", "[asr]\nprovider = \"deepgram\"\n", nullptr,
                  [](const ApiKeysConfig& c) { EXPECT_EQ(c.asr.elevenlabs.server_base_url, kServer); }},
        ParseCase{"elevenlabs_with_only_api_key", "[asr.elevenlabs]\napi_key = \"e\"\n", nullptr,
                  [](const ApiKeysConfig& c) {
                    EXPECT_EQ(c.asr.elevenlabs.api_key, "e");
                    // The table is present, so the product address is not filled in; compare the
                    // row with only the legacy provider, where it is.
                    EXPECT_EQ(c.asr.elevenlabs.server_base_url, "");
                  }},
        ParseCase{"dev_mode_as_string", "dev_mode = \"true\"\n",
                  "Failed to parse api_keys.toml: invalid type: string \"true\", expected a boolean for key `dev_mode`"},
        ParseCase{"summary_zero", "[summary]\nmin_meeting_duration_secs = 0\n", nullptr,
                  [](const ApiKeysConfig& c) { EXPECT_EQ(c.summary.min_meeting_duration_secs, 0u); }},
        ParseCase{"summary_without_key", "[summary]\n",
                  "Failed to parse api_keys.toml: missing field `min_meeting_duration_secs` for key `summary`"},
        ParseCase{"no_billing_host", "dev_mode = false\n", nullptr,
                  [](const ApiKeysConfig& c) { EXPECT_EQ(c.billing_host, kDefaultBillingHost); }},
        ParseCase{"billing_host_written", "billing_host = \" Pay.Example.test \"\n", nullptr,
                  [](const ApiKeysConfig& c) { EXPECT_EQ(c.billing_host, " Pay.Example.test "); }},
        ParseCase{"billing_host_as_integer", "billing_host = 3\n",
                  "Failed to parse api_keys.toml: invalid type: integer `3`, expected a string for key `billing_host`"},
        ParseCase{"unknown_keys_ignored",
                  "office_runtime_enabled = false\nextra = [1, 2]\n[opencode]\nbase_url = \"u\"\nport = 1\n"
                  "deepgram = \"d\"\n[asr]\nprovider = 3\n[asr.elevenlabs]\nuse_velterand_server = true\n",
                  nullptr, [](const ApiKeysConfig& c) { EXPECT_FALSE(c.office_runtime_enabled); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApiKeysSyntaxTest, TextThatIsNotTomlNamesTheParser) {
  auto config = parse_api_keys_config("[opencode\n");
  ASSERT_FALSE(config);
  // Only the prefix and the line number are checked, since the rest of the wording comes from the
  // parser.
  EXPECT_TRUE(config.error().message.starts_with("Failed to parse api_keys.toml: ")) << config.error().message;
  EXPECT_NE(config.error().message.find("line 1"), std::string::npos) << config.error().message;
}

// The largest key has a million parts, so the refusal has to arrive as an ordinary error however
// long the input is, without the nesting exhausting the stack.
TEST(ApiKeysSyntaxTest, KeysNestedPastTheBoundAreRefusedHoweverDeep) {
  for (std::size_t parts : {std::size_t{258}, std::size_t{100'000}, std::size_t{1'000'000}}) {
    std::string key = "[opencode]\nx";
    for (std::size_t i = 1; i < parts; ++i) key += ".x";
    auto config = parse_api_keys_config(key + " = 1\n");
    ASSERT_FALSE(config) << parts;
    EXPECT_EQ(config.error().message, "Failed to parse api_keys.toml: " + core::toml_too_deep_message() +
                                          " (line 2, column " + std::to_string(key.size() - 11 + 2) + ")");
  }
}

TEST_F(ApiKeysConfigTest, EnvironmentFallbacksApplyOnlyToMissingSections) {
  env.set("OPENAI_API_KEY", "");
  // A variable set to nothing still counts as set: the result is an empty string, not an absent
  // key.
  EXPECT_EQ(default_app_config().opencode.openai_api_key, std::optional<std::string>(""));
  env.set("OPENAI_API_KEY", "sk-env");
  env.set("QWEN_API_KEY", "\xff\xfe");  // not UTF-8: counts as unset
  auto built_in = default_app_config();
  EXPECT_EQ(built_in.opencode.openai_api_key, "sk-env");
  // The Qwen key is a plain string, so unset shows as empty.
  EXPECT_EQ(built_in.qwen.api_key, "");
  write_key_file("[opencode]\nbase_url = \"u\"\nport = 1\n");
  EXPECT_FALSE(load_api_keys_config()->opencode.openai_api_key);  // a written table: no variable
}

// The working-directory file is consulted only when the development path has no file. A broken
// file there is an error and does not send the loader on to the next place.
TEST_F(ApiKeysConfigTest, TheDevelopmentPathWinsEvenWhenItFailsToParse) {
  testing::write_file(dir / "cwd" / "api_keys.toml", "dev_mode = true\n");
  EXPECT_TRUE(dev_mode_enabled());  // only the working-directory file exists
  write_key_file("dev_mode = [\n");
  auto config = load_api_keys_config();
  ASSERT_FALSE(config);
  EXPECT_TRUE(config.error().message.starts_with("Failed to parse api_keys.toml: "));
  // The other file still says true, so false shows that it was not used as a second try.
  EXPECT_FALSE(dev_mode_enabled());
  EXPECT_EQ(config_or_default(config), default_app_config());
  // The load error is passed on word for word, so the user sees why the address is missing.
  EXPECT_EQ(resolve_server_base_url().error().message, config.error().message);
}

TEST_F(ApiKeysConfigTest, AFileThatCannotBeReadFails) {
  std::filesystem::create_directories(dir / "checkout" / "api_keys.toml");  // a folder of that name
  auto config = load_api_keys_config();
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message, "Failed to read api_keys.toml: Is a directory");
  // The folder has to go first, or no file of that name could be written.
  std::filesystem::remove(dir / "checkout" / "api_keys.toml");
  // The bad byte sits in a comment, yet the load fails, because the whole text must be valid UTF-8
  // before it is parsed.
  write_key_file("dev_mode = true # \xff\n");
  EXPECT_EQ(load_api_keys_config().error().message, "Failed to read api_keys.toml: stream did not contain valid UTF-8");
}

TEST_F(ApiKeysConfigTest, ServerAddressComesFromElevenlabsThenOpencode) {
  write_key_file("[asr.elevenlabs]\nserver_base_url = \"   \"\n[opencode]\nbase_url = \"u\"\nport = 1\n"
                 "server_base_url = \"  https://relay.test/  \"\n");
  // Three blanks in the elevenlabs table count as no address, so the opencode one is taken. It is
  // trimmed, but its trailing slash stays.
  EXPECT_EQ(resolve_server_base_url().value_or("?"), "https://relay.test/");
  write_key_file("[asr.elevenlabs]\n[opencode]\nbase_url = \"u\"\nport = 1\n");
  // With both tables written and neither naming an address, the product address does not step in.
  EXPECT_EQ(resolve_server_base_url().error().message, "no server_base_url configured in api_keys.toml");
}

TEST_F(ApiKeysConfigTest, TheBillingHostIsTrimmedInLowerCaseOrRefused) {
  EXPECT_EQ(resolve_billing_host().value_or("?"), kDefaultBillingHost);
  // The second column is either the resulting host or the full error text. A scheme, a port or a
  // user part is refused, and the message quotes the value.
  const std::pair<const char*, const char*> cases[] = {
      {" Pay.Example.test ", "pay.example.test"},
      {"   ", "billing.stripe.com"},
      {"https://pay.example.test", "billing_host in api_keys.toml is not a host name: https://pay.example.test"},
      {"pay.example.test:443", "billing_host in api_keys.toml is not a host name: pay.example.test:443"},
      {"me@pay.example.test", "billing_host in api_keys.toml is not a host name: me@pay.example.test"},
  };
  for (const auto& [written, expected] : cases) {
    write_key_file(std::string("billing_host = \"") + written + "\"\n");
    auto host = resolve_billing_host();
    // Folds both outcomes into one string, so accepted and refused rows share a single comparison.
    EXPECT_EQ(host ? *host : host.error().message, expected) << written;
  }
  write_key_file("billing_host = [\n");
  EXPECT_TRUE(resolve_billing_host().error().message.starts_with("Failed to parse api_keys.toml: "));
}

TEST_F(ApiKeysConfigTest, DevModeIsReadAnewButTheCachedCopyKeepsItsFirstAnswer) {
  // An earlier test in the same process may already have fixed the cached answer, so the test
  // compares with whatever comes back here and not with a fixed value.
  bool first = dev_mode_cached();
  write_key_file("dev_mode = true\n");
  EXPECT_TRUE(dev_mode_enabled());
  write_key_file("dev_mode = false\n");
  EXPECT_FALSE(dev_mode_enabled());
  EXPECT_EQ(dev_mode_cached(), first);
}

TEST_F(ApiKeysConfigTest, ASelfCheckRecordIsAnsweredWithoutTheFile) {
  // Unparsable on purpose: a load that touched the file would fail.
  write_key_file("dev_mode = [\n");
  auto record = default_app_config();
  record.opencode.user_token = "self-check";
  install_self_check_api_keys(record);
  auto config = load_api_keys_config();
  // Removed before the assertions, because a failing ASSERT returns at once and would leave the
  // record installed for later tests.
  install_self_check_api_keys(std::nullopt);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->opencode.user_token, "self-check");
}

// Runs without an override and so depends on the fixtures having reset theirs. An absolute path is
// one that the working directory cannot influence.
TEST(ApiKeysPathTest, DeveloperBuildsUseTheCheckoutAndNeverTheWorkingDirectory) {
  auto path = api_keys_toml_path();
  EXPECT_EQ(path.filename(), "api_keys.toml");
#ifdef QUORVIL_DEVELOPER_BUILD
  EXPECT_EQ(path.parent_path(), std::filesystem::path(QUORVIL_SOURCE_DIR));
#endif
  EXPECT_TRUE(path.is_absolute());
}

}  // namespace
}  // namespace quorvil::settings
