// check_key_file against real files: the file read, its load failure, and whether its model
// and speech keys are filled in, never the keys, whatever the environment holds.
#include "settings/key_file_status.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "settings/api_keys_config.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::settings {
namespace {

// The working directory is a sibling of the checkout folder, so a file in one is never mistaken
// for the other. The order of members matters: dir is built before cwd uses it, and cwd is
// restored before dir is removed.
class KeyFileStatusTest : public ::testing::Test {
 protected:
  void SetUp() override { override_api_keys_toml_path(file()); }
  void TearDown() override { override_api_keys_toml_path(std::nullopt); }
  std::filesystem::path file() const { return dir / "checkout" / "api_keys.toml"; }

  testing::TempDir dir;
  testing::ScopedCwd cwd{dir / "cwd"};
  // The runtime check's key must not count for the key file.
  testing::ScopedEnv env{"QWEN_API_KEY", "from-the-environment"};
};

TEST_F(KeyFileStatusTest, AnswersWhatTheFileHoldsWithoutItsKeys) {
  // The answer reports the path just as the override gave it.
  const std::string path = file().string();
  struct Case {
    const char* name;
    std::optional<std::string> text;  // nullopt: no file anywhere
    core::Json expected;
  };
  // A key of blanks counts as not filled in, and a file that fails to parse reports both keys as
  // missing along with the error.
  const Case cases[] = {
      {"no file", std::nullopt,
       {{"path", nullptr}, {"error", nullptr}, {"modelKeyConfigured", false}, {"speechKeyConfigured", false}}},
      {"both keys", "[qwen]\napi_key = \"q-secret\"\n[asr.elevenlabs]\napi_key = \"e-secret\"\n",
       {{"path", path}, {"error", nullptr}, {"modelKeyConfigured", true}, {"speechKeyConfigured", true}}},
      {"blank model key, speech key", "[qwen]\napi_key = \"  \"\n[asr.elevenlabs]\napi_key = \"e-secret\"\n",
       {{"path", path}, {"error", nullptr}, {"modelKeyConfigured", false}, {"speechKeyConfigured", true}}},
      {"model key only", "dev_mode = true\n[qwen]\napi_key = \"q-secret\"\n",
       {{"path", path}, {"error", nullptr}, {"modelKeyConfigured", true}, {"speechKeyConfigured", false}}},
      {"not TOML", "[qwen\napi_key = \"q-secret\"\n",
       {{"path", path},
        {"error", "Failed to parse api_keys.toml: Error while parsing table header: expected ']', saw '\\n' (line 1, column 6)"},
        {"modelKeyConfigured", false},
        {"speechKeyConfigured", false}}},
  };
  for (const auto& c : cases) {
    // Removing a file that is not there only returns false, so this also works on the first pass.
    // The row without text then runs with no file in either folder.
    std::filesystem::remove(file());
    if (c.text) testing::write_file(file(), *c.text);
    const core::Json answer = check_key_file();
    EXPECT_EQ(answer, c.expected) << c.name << ": " << answer.dump();
    // The non-blank keys in the table contain this word, so a single search over the whole answer
    // catches a leak, including one through the parser's error text.
    EXPECT_EQ(answer.dump().find("secret"), std::string::npos) << c.name;
  }
}

TEST_F(KeyFileStatusTest, AFileInTheWorkingDirectoryIsTheOneReadWhenTheCheckoutHasNone) {
  testing::write_file(dir / "cwd" / "api_keys.toml", "[asr.elevenlabs]\napi_key = \"e\"\n");
  const core::Json answer = check_key_file();
  // The fallback is reported by its bare relative name, unlike the full path given for the
  // checkout file.
  EXPECT_EQ(answer["path"], "api_keys.toml");
  EXPECT_EQ(answer["speechKeyConfigured"], true);
  EXPECT_EQ(answer["modelKeyConfigured"], false);
}

}  // namespace
}  // namespace quorvil::settings
