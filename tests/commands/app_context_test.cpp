// The application context: its constants, the declared windows and the window grants.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/shell_assembly.h"
#include "commands/app_context.h"
#include "shell/permissions.h"

namespace quorvil::commands {
namespace {

// Gives the context a provider with no entries, which is enough because these tests read no asset
// through it. The table is static, so it outlives each provider made over it.
std::shared_ptr<const AssetProvider> no_assets() {
  static const EmbeddedAssetTable empty{};
  return std::make_shared<const AssetProvider>(empty);
}

// The version is checked twice, as the configured text and as the package's parsed numbers, so a
// version change has to reach both places and this test.
TEST(AppContextTest, IdentityPluginsAndPackageAreTheBuildsConstants) {
  auto context = build_app_context(no_assets());
  EXPECT_EQ(context.config.product_name, "Quorvil");
  EXPECT_EQ(context.config.version, "0.3.5");
  EXPECT_EQ(context.config.dev_url, "http://127.0.0.1:1420/");
  EXPECT_EQ(context.config.frontend_dist, "../dist");
  EXPECT_EQ(context.config.bundle.icons.size(), 5u);
  EXPECT_EQ(context.config.bundle.external_binaries, std::vector<std::string>{"binaries/opencode"});
  // These 60 characters end exactly where the updater's own object opens. Its fields are checked
  // one at a time below.
  EXPECT_EQ(context.config.plugins.dump().substr(0, 60),
            R"({"deep-link":{"desktop":{"schemes":["quorvil"]}},"updater":{)");
  const auto& updater = context.config.plugins["updater"];
  EXPECT_EQ(updater["endpoints"][0].get<std::string>().ends_with("/updater/latest.json"), true);
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
  EXPECT_EQ(updater["windows"].dump(), R"({"installMode":"passive"})");
  EXPECT_EQ(context.package.version.major, 0u);
  EXPECT_EQ(context.package.version.minor, 3u);
  EXPECT_EQ(context.package.version.patch, 5u);
  EXPECT_TRUE(context.package.version.pre_release.empty() && context.package.version.build.empty());
  EXPECT_EQ(context.package.crate_name, "quorvil");
  // 32 by 32 makes 1024 pixels, and four bytes of colour and opacity for each give the 4096 bytes
  // expected next.
  EXPECT_EQ(context.default_window_icon.width * context.default_window_icon.height, 32u * 32u);
  EXPECT_EQ(context.default_window_icon.rgba.size(), 4096u);
  EXPECT_FALSE(context.app_icon || context.tray_icon);
  EXPECT_EQ(context.pattern, PagePattern::Direct);
}

TEST(AppContextTest, SemanticVersionsParseStrictly) {
  // A hyphen may appear inside a pre-release part, as in rc-1, and a plus sign starts the build
  // part.
  for (const char* good : {"0.3.5", "1.2.3-beta.1", "1.2.3+build.5", "10.20.30-rc-1+x"}) {
    EXPECT_TRUE(parse_semantic_version(good)) << good;
  }
  // Each text breaks one rule: nothing at all, too few or too many numbers, a leading zero, a
  // letter for a number, an empty pre-release, an empty build, an empty piece between dots, and a
  // leading "v".
  for (const char* bad : {"", "0.3", "0.3.5.1", "01.2.3", "1.2.x", "1.2.3-", "1.2.3+", "1.2.3-a..b", "v1.2.3"}) {
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  }
}

// The order is part of what is checked, since declared windows and rows are compared by position.
TEST(AppContextTest, SevenWindowsAreDeclaredInOrderAndThreeOpenAtStart) {
  struct Row {
    const char* label;
    const char* title;
    double width, height;
    bool create, decorations, transparent, on_top, skip_taskbar, resizable, center;
  };
  // As declared, only the calendar has create switched off, so six of the seven would open. The
  // adjustment further down brings that to three.
  const Row rows[] = {
      {"session-calendar", "Quorvil \u2014 Meeting calendar", 1000, 760, false, false, false, false, false, true, false},
      {"main", "Quorvil", 80, 80, true, false, true, true, false, false, false},
      {"chatbot", "Quorvil Chat", 432, 720, true, false, true, true, true, true, false},
      {"context-menu", "", 160, 140, true, false, true, true, true, false, false},
      {"settings", "Settings", 500, 720, true, false, false, false, false, true, false},
      {"profile", "Profile", 400, 280, true, false, false, false, false, false, true},
      {"devtools", "Dev Tools", 600, 700, true, true, false, false, false, true, false},
  };
  auto windows = declared_windows();
  // Stops the test on a different count, because the loop reads rows at each window's index.
  ASSERT_EQ(windows.size(), std::size(rows));
  for (size_t i = 0; i < windows.size(); ++i) {
    const auto& w = windows[i];
    const auto& r = rows[i];
    EXPECT_EQ(w.label, r.label);
    EXPECT_EQ(w.title, r.title) << r.label;
    EXPECT_EQ(w.width, r.width) << r.label;
    EXPECT_EQ(w.height, r.height) << r.label;
    EXPECT_EQ(w.create, r.create) << r.label;
    EXPECT_EQ(w.decorations, r.decorations) << r.label;
    EXPECT_EQ(w.transparent, r.transparent) << r.label;
    EXPECT_EQ(w.always_on_top, r.on_top) << r.label;
    EXPECT_EQ(w.skip_taskbar, r.skip_taskbar) << r.label;
    EXPECT_EQ(w.resizable, r.resizable) << r.label;
    EXPECT_EQ(w.center, r.center) << r.label;
    EXPECT_EQ(w.url, "index.html");
    // No window is declared visible, so even those created at start are hidden at first.
    EXPECT_FALSE(w.visible);
  }
  // Index 2 is the chatbot. Its smallest size, 384 by 504, lies below its declared 432 by 720.
  EXPECT_EQ(windows[2].min_width, 384);
  EXPECT_EQ(windows[2].min_height, 504);

  // As the application uses them: the utility windows wait until they are needed.
  app::adjust_window_definitions(windows, app::WebViewProfile::AsDeclared);
  // The adjustment changed the same list in place. Settings, profile and devtools no longer have
  // create set, so only the remaining three are collected.
  std::vector<std::string> at_start;
  for (const auto& w : windows) {
    if (w.create) at_start.push_back(w.label);
  }
  EXPECT_EQ(at_start, (std::vector<std::string>{"main", "chatbot", "context-menu"}));
}

// The grants map an operation to a list of entries. There are 109 operations and 116 entries, so
// some operations hold several: listen has three and outer_position two. A new operation moves
// both counts, while another entry for a known one moves only the second.
TEST(AppContextTest, EveryWindowHoldsTheSameGrants) {
  auto tables = build_permission_tables();
  size_t entries = 0;
  for (const auto& [operation, list] : tables.grants) entries += list.size();
  EXPECT_EQ(tables.grants.size(), 109u);
  EXPECT_EQ(entries, 116u);
  EXPECT_EQ(tables.grants.at("plugin:event|listen").size(), 3u);
  EXPECT_EQ(tables.grants.at("plugin:window|outer_position").size(), 2u);
  EXPECT_TRUE(tables.denials.empty());
  // The application's own commands are not checked against these tables, which fits the keys below
  // all starting with "plugin:".
  EXPECT_FALSE(tables.check_own_commands);
  for (const auto& [operation, list] : tables.grants) {
    EXPECT_TRUE(operation.starts_with("plugin:")) << operation;
    for (const auto& entry : list) {
      EXPECT_TRUE(entry.local);
      // The star stands for all windows, so a newly declared window gets the same grants without
      // an entry of its own.
      EXPECT_EQ(entry.windows, std::vector<std::string>{"*"});
      EXPECT_TRUE(entry.webviews.empty());
      EXPECT_FALSE(entry.scope);
    }
  }
  // Asserted first, because at() throws when the key is absent.
  ASSERT_TRUE(tables.plugin_scopes.contains("opener"));
  EXPECT_EQ(tables.plugin_scopes.at("opener").allow.size(), 4u);
}

}  // namespace
}  // namespace quorvil::commands
