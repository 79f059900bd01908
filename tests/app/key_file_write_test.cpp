// Writing the key file: the speech write-back and the agent-configuration override change
// only their keys and leave every other byte as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/toml_document.h"
#include "settings/api_keys_config.h"
#include "settings/api_keys_file.h"
#include "settings/asr_settings_writeback.h"
#include "settings/settings_commands.h"
#include "support/temp_dir.h"

namespace quorvil::app {
namespace {

// The text holds what a careless rewrite would lose: comments, uneven spacing and a table the
// speech settings don't own. The relay address is padded with spaces and stands only under
// [asr.elevenlabs], so its trimmed form under [opencode] after a sync shows where the value was
// taken from.
constexpr const char* kUserFile = R"(# Keys for this machine: keep them private.
dev_mode = true

[opencode]   # the agent
base_url = "http://127.0.0.1:4096"
port = 4096
user_token = "tok"   # relay token

# Speech
[asr]
provider = "openai"
tier = "cost"
audio_chunk_duration = 30

[asr.openai]
api_key = "sk-1"  # personal key
realtime_model = "gpt-4o-transcribe"

[asr.elevenlabs]
server_base_url = "  https://relay.test  "
use_velterand_server = true

[qwen]
api_key = "q"   # unrelated
)";

// The chunk length of 60 differs from the file's 30 on purpose: the expected text has neither,
// since the sync removes provider, tier and audio_chunk_duration from [asr] instead of updating
// them.
settings::AsrTranscriptionSettings openai_cost() {
  settings::AsrTranscriptionSettings s;
  s.provider = settings::AsrProvider::Openai;
  s.tier = settings::AsrTier::Cost;
  s.primary_language = settings::AsrLanguage::De;
  s.fallback_language = settings::AsrLanguage::En;
  s.audio_chunk_duration = 60;
  s.use_velterand_server = true;
  return s;
}

// The parser's message is built only if the check fails, so error() isn't called on a good result.
// The document is moved out of the result, and each test edits its own copy.
core::TomlDocument parsed(const std::string& text) {
  auto document = core::TomlDocument::parse(text);
  EXPECT_TRUE(document) << document.error().message;
  return std::move(*document);
}

TEST(KeyFileWriteTest, SpeechWriteBackKeepsCommentsAndUnrelatedTablesByteForByte) {
  auto document = parsed(kUserFile);
  // Keep adds missing keys but leaves values that are already there. The cost tier's default model
  // is gpt-4o-mini-transcribe, as the Replace test shows, yet the file's gpt-4o-transcribe stays.
  sync_provider_defaults(document, openai_cost(), core::TomlDocument::Existing::Keep);
  EXPECT_TRUE(document.layout_kept());
  // The whole text is compared, so one changed space fails the test. New keys go after the last
  // key of their table and before the blank line that follows it. The emptied [asr] header stays,
  // and so do the spaces in the ElevenLabs address.
  EXPECT_EQ(document.text(), R"(# Keys for this machine: keep them private.
dev_mode = true

[opencode]   # the agent
base_url = "http://127.0.0.1:4096"
port = 4096
user_token = "tok"   # relay token
use_velterand_server = true
server_base_url = "https://relay.test"

# Speech
[asr]

[asr.openai]
api_key = "sk-1"  # personal key
realtime_model = "gpt-4o-transcribe"
language = "de"
realtime_ws_url = "wss://api.openai.com/v1/realtime?model=gpt-4o-realtime-preview"
transcriptions_url = "https://api.openai.com/v1/audio/transcriptions"

[asr.elevenlabs]
server_base_url = "  https://relay.test  "
use_velterand_server = true

[qwen]
api_key = "q"   # unrelated
)");
  // The typed reader still reads it.
  EXPECT_TRUE(settings::parse_api_keys_config(document.text()));
}

TEST(KeyFileWriteTest, AChangedTierOverwritesOnlyTheProviderDefaults) {
  auto document = parsed(kUserFile);
  // The same settings and input as above, but with Replace: the model that Keep left alone now
  // becomes the tier's default, while the user's api_key isn't a default and survives.
  sync_provider_defaults(document, openai_cost(), core::TomlDocument::Existing::Replace);
  EXPECT_EQ(document.get_string({"asr", "openai", "realtime_model"}), "gpt-4o-mini-transcribe");
  EXPECT_EQ(document.get_string({"asr", "openai", "api_key"}), "sk-1");
  auto text = document.text();
  // The values were checked through the getters; these searches check the raw lines, including the
  // spacing before the trailing comment on the key.
  EXPECT_NE(text.find("realtime_model = \"gpt-4o-mini-transcribe\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("api_key = \"sk-1\"  # personal key\n"), std::string::npos);
}

TEST(KeyFileWriteTest, VolcengineToCostDropsTheModel) {
  auto document = parsed("[asr.volcengine]\nmodel = \"bigmodel\"\napp_id = \"a\"\n");
  auto settings = openai_cost();
  settings.provider = settings::AsrProvider::Volcengine;
  settings.use_velterand_server = false;
  sync_provider_defaults(document, settings, core::TomlDocument::Existing::Replace);
  // Here the sync has to remove a key, not just overwrite it: the cost tier of this provider has
  // no model, so a leftover "bigmodel" would contradict the new address.
  EXPECT_FALSE(document.has({"asr", "volcengine", "model"}));
  EXPECT_EQ(document.get_string({"asr", "volcengine", "ws_url"}), "wss://openspeech.bytedance.com/api/v2/asr");
  EXPECT_EQ(document.get_string({"asr", "volcengine", "workflow"}),
            "audio_in,resample,partition,vad,fe,decode,nlu_punctuate");
  // The input has no [opencode] table. A false flag is still written out, so the table is created
  // for it.
  EXPECT_EQ(document.get_bool({"opencode", "use_velterand_server"}), false);
  EXPECT_TRUE(document.layout_kept());
  EXPECT_TRUE(core::TomlDocument::parse(document.text()));
}

TEST(KeyFileWriteTest, AnAsrStringBecomesATableAndInlineTablesFallBackToTheWriterLayout) {
  // A plain string sits where the sync needs a table. It is replaced by one, and the comment after
  // it must survive the change of type.
  auto document = parsed("asr = \"old\"\n# note\n");
  auto settings = openai_cost();
  settings.provider = settings::AsrProvider::Deepgram;
  sync_provider_defaults(document, settings, core::TomlDocument::Existing::Keep);
  EXPECT_TRUE(document.is_table({"asr"}));
  EXPECT_EQ(document.get_string({"asr", "deepgram", "model"}), "nova-2");
  EXPECT_TRUE(document.layout_kept());
  EXPECT_NE(document.text().find("# note\n"), std::string::npos);

  // Setting a key inside an inline table can't keep the layout, so layout_kept() turns false. The
  // data must still be complete: the typed reader finds the new flag and the old base_url "u".
  auto inline_doc = parsed("opencode = { base_url = \"u\", port = 1 }\n");
  inline_doc.set_bool({"opencode"}, "override_global_config", false);
  EXPECT_FALSE(inline_doc.layout_kept());
  auto reread = settings::parse_api_keys_config(inline_doc.text());
  ASSERT_TRUE(reread) << inline_doc.text();
  EXPECT_FALSE(reread->opencode.override_global_config);
  EXPECT_EQ(reread->opencode.base_url, "u");
}

// Points the settings code at a file in a temporary directory. The override outlives a single test
// object, so TearDown clears it; otherwise later tests would use a path whose directory is gone.
class OverrideCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { settings::override_api_keys_toml_path(file); }
  void TearDown() override { settings::override_api_keys_toml_path(std::nullopt); }
  // The mask drops the file type bits, so the result compares directly with modes such as 0600. If
  // stat fails, the zeroed struct gives 0.
  mode_t mode() {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_mode & 07777;
  }
  // Must be declared before the path below, whose initializer uses it.
  testing::TempDir dir;
  std::filesystem::path file = dir / "api_keys.toml";
  settings::ConfigWrapper config{settings::RuntimeConfig{"en", {}, true}};
};

TEST_F(OverrideCommandTest, NoFileCreatesAPrivateFileTheLoaderStillReads) {
  ASSERT_TRUE(set_override_global_opencode_config(config, true));
  // Without a file, the command writes the default address and port along with the flag, so that
  // the loader gets a complete section.
  EXPECT_EQ(testing::read_file(file),
            "[opencode]\nbase_url = \"http://127.0.0.1:4096\"\nport = 4096\noverride_global_config = true\n");
  EXPECT_TRUE(settings::load_api_keys_config());
  EXPECT_EQ(mode(), 0600);
  EXPECT_TRUE(get_override_global_opencode_config(config));
}

TEST_F(OverrideCommandTest, TheFlagChangesInPlaceAndAReadOnlyFileGetsOnlyTheOwnersWriteBit) {
  testing::write_file(file, "# mine\n[opencode]\noverride_global_config = true # yes\nport = 1\n");
  ::chmod(file.c_str(), 0444);
  ASSERT_TRUE(set_override_global_opencode_config(config, false));
  EXPECT_EQ(testing::read_file(file), "# mine\n[opencode]\noverride_global_config = false # yes\nport = 1\n");
  // 0444 plus the owner's write bit 0200 gives 0644; group and others gain nothing.
  EXPECT_EQ(mode(), 0644);
  EXPECT_FALSE(get_override_global_opencode_config(config));
}

TEST_F(OverrideCommandTest, RefusedFilesStayByteForByte) {
  struct Case {
    const char* text;
    // Null where the message ends in the parser's own wording; then only the prefix is compared.
    const char* error;
  } cases[] = {
      {"opencode = \"x\"\n", "api_keys.toml [opencode] section must be a table"},
      {"[opencode\n", nullptr},
      {"a = \"\xff\"\n", "Failed to read api_keys.toml: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    testing::write_file(file, c.text);
    auto result = set_override_global_opencode_config(config, false);
    ASSERT_FALSE(result) << c.text;
    if (c.error) {
      EXPECT_EQ(result.error().message, c.error);
    } else {
      EXPECT_TRUE(result.error().message.starts_with("Failed to parse api_keys.toml: ")) << result.error().message;
    }
    EXPECT_EQ(testing::read_file(file), c.text);
    // The refused call asked for false, so a true answer here shows that the setting in force
    // didn't change either.
    EXPECT_TRUE(get_override_global_opencode_config(config));
  }
}

TEST_F(OverrideCommandTest, AnUnreadableFileIsNeverReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  testing::write_file(file, "[opencode]\nport = 1\n");
  ::chmod(file.c_str(), 0000);
  // The call runs while the file has no permission bits. They come back before the first
  // assertion, because read_file needs them.
  auto result = set_override_global_opencode_config(config, false);
  ::chmod(file.c_str(), 0600);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Failed to read api_keys.toml: Permission denied");
  EXPECT_EQ(testing::read_file(file), "[opencode]\nport = 1\n");
}

TEST_F(OverrideCommandTest, WritesGoThroughASymbolicLinkToItsTarget) {
  auto real = dir / "real.toml";
  testing::write_file(real, "[opencode]\nport = 1\n");
  std::filesystem::create_symlink(real, file);
  ASSERT_TRUE(set_override_global_opencode_config(config, true));
  // Replacing the path itself with a new file would pass a content check but destroy the link, so
  // the link is checked first and the bytes are read from its target.
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  EXPECT_EQ(testing::read_file(real), "[opencode]\nport = 1\noverride_global_config = true\n");
}

}  // namespace
}  // namespace quorvil::app
