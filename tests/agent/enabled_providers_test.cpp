// The list of providers the agent server may offer, as the program seeds it into the server's
// global configuration file for each kind of credentials, and how a job's provider joins it.
#include "agent/enabled_providers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/temp_dir.h"

namespace quorvil::agent {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// gtest builds a new fixture for each test, so the home folder starts empty and one test's
// configuration cannot reach another.
class EnabledProvidersTest : public ::testing::Test {
 protected:
  fs::path folder() const { return home.path() / ".config" / "opencode"; }
  json config(const std::string& name = "opencode.json") const {
    return json::parse(testing::read_file(folder() / name));
  }
  testing::TempDir home;
};

TEST_F(EnabledProvidersTest, EachKindOfCredentialsEnablesOnlyWhatItConfigures) {
  struct Case {
    const char* name;
    ProviderCredentials credentials;
    json list;
  };
  // Both unusable kinds expect an empty list, not a missing one: an empty list offers no provider,
  // while a configuration without the list puts no limit on them, as the last test here shows.
  const Case cases[] = {
      {"no relay and no key", CredentialsUnavailable{}, json::array()},
      {"relay without a token", InvalidCredentials{"Opencode Velterand mode requires [opencode].user_token"},
       json::array()},
      {"OpenAI key", DirectOpenAi{std::string(kOpenAiApiRoot), "sk-1"}, {"openai", "openai-codex"}},
      {"relay", RelayCredentials{"https://server.example/v1", "token"}, {"openai", "openai-codex"}},
  };
  for (const Case& c : cases) {
    // A new home per case, because seeding merges into a file it finds and the previous case's
    // file would be in the way.
    testing::TempDir fresh;
    ASSERT_TRUE(seed_enabled_providers(fresh.path(), c.credentials)) << c.name;
    const fs::path file = fresh.path() / ".config" / "opencode" / "opencode.json";
    EXPECT_EQ(json::parse(testing::read_file(file)), (json{{"enabled_providers", c.list}})) << c.name;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // 0777 keeps just the permission bits of st_mode; 0600 is read and write for the owner and
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << c.name;
  }
}

TEST_F(EnabledProvidersTest, TheServersOwnFileKeepsItsOtherMembersAndARelaysJobProviders) {
  fs::create_directories(folder());
  // The server writes opencode.jsonc when it finds no file, and that file wins.
  const json written = {{"provider", {{"openai", {{"api", "https://server.example/v1"}}}}},
                        {"enabled_providers", {"openai", "quorvil-abc-meeting_summary", "opencode"}}};
  testing::write_file(folder() / "opencode.jsonc", written.dump());
  ASSERT_TRUE(seed_enabled_providers(home.path(), RelayCredentials{"https://server.example/v1", "token"}));
  json relay = written;
  // The relay's own two providers come first, the job's provider is kept behind them, and
  // "opencode" is dropped because the relay does not configure it.
  relay["enabled_providers"] = {"openai", "openai-codex", "quorvil-abc-meeting_summary"};
  EXPECT_EQ(config("opencode.jsonc"), relay);
  EXPECT_FALSE(fs::exists(folder() / "opencode.json"));

  // Without credentials no provider stays, a job's neither.
  ASSERT_TRUE(seed_enabled_providers(home.path(), CredentialsUnavailable{}));
  // Starts again from the first contents: the provider section must survive although the list is
  // emptied.
  json none = written;
  none["enabled_providers"] = json::array();
  EXPECT_EQ(config("opencode.jsonc"), none);
}

TEST_F(EnabledProvidersTest, AFileThatIsNotAnObjectIsAnErrorAndStaysAsItWas) {
  fs::create_directories(folder());
  testing::write_file(folder() / "opencode.json", "[1, 2");
  // The text breaks off inside an array, so there is nothing to merge into. Failing without
  // writing keeps contents that a person could still repair.
  EXPECT_FALSE(seed_enabled_providers(home.path(), CredentialsUnavailable{}));
  EXPECT_EQ(testing::read_file(folder() / "opencode.json"), "[1, 2");
}

TEST_F(EnabledProvidersTest, AJobsProviderJoinsAListButNeverMakesOne) {
  const json listed = {{"enabled_providers", {"openai"}}};
  EXPECT_FALSE(provider_enabled(listed, "quorvil-x-meeting_summary"));
  EXPECT_EQ(enabled_with(listed, "quorvil-x-meeting_summary"), (json{"openai", "quorvil-x-meeting_summary"}));
  // Already listed, so no second entry is added.
  EXPECT_EQ(enabled_with(listed, "openai"), (json{"openai"}));
  // Without a list the provider counts as enabled and enabled_with returns null: a new list
  // holding just the job's provider would shut out the others.
  EXPECT_TRUE(provider_enabled(json::object(), "anything"));
  EXPECT_TRUE(enabled_with(json::object(), "quorvil-x-meeting_summary").is_null());
}

}  // namespace
}  // namespace quorvil::agent
