/*
 * Checks which folders may serve as the root of a feature check, and what a process keeps once it
 * is isolated in such a root. The fixture lays out a copy, a checkout and a temporary folder under
 * one TempDir, and `validate` turns each verdict into a string, so accepted and refused roots
 * compare the same way. The second test isolates a child process and reads the report it leaves,
 * so the variables set there do not reach the test process.
 */
#include "selfcheck/feature_check/feature_root.h"

#include <gtest/gtest.h>

#include "agent/standalone_isolation.h"
#include "selfcheck/isolation_in_child.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck::feature {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// An installed copy, the checkout it came from, the temporary folder and a marked root, side by
// side.
class FeatureRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(copy / "bin");
    fs::create_directories(checkout / "src");
    fs::create_directories(temporary);
    root = marked(dir / "root");
    canonical_copy = fs::canonical(copy);
  }

  fs::path marked(const fs::path& folder, const std::string& content = std::string(agent::kStandaloneFeaturesMarkerContent)) {
    fs::create_directories(folder);
    write_file(folder / std::string(agent::kStandaloneFeaturesMarker), content);
    return folder;
  }

  std::string validate(const fs::path& given, bool fresh = true) {
    auto root_or = validate_feature_check_root(given.native(), canonical_copy, fresh, checkout);
    return root_or ? "ok" : root_or.error().message;
  }

  testing::TempDir dir;
  fs::path copy = dir / "copy";
  fs::path checkout = dir / "checkout";
  fs::path temporary = dir / "tmp";
  // Has to stay below `dir` and `temporary`: members are initialised in declaration order, and
  // this value is built from them. The folder itself is created later, in `SetUp`.
  testing::ScopedEnv tmpdir{"TMPDIR", temporary.string()};
  fs::path root;
  fs::path canonical_copy;
};

TEST_F(FeatureRootTest, OnlyAFreshMarkedRootApartFromCopyCheckoutAndTemporaryFolder) {
  EXPECT_EQ(validate(root), "ok");
  fs::create_directory_symlink(root, dir / "link");
  const std::string marker(agent::kStandaloneFeaturesMarkerContent);
  // The last case, the parent folder, has no marker and still gets isolated_root_required:
  // overlapping the other folders is reported ahead of the missing marker. The unmarked case lacks
  // just the final byte of the content, so a prefix does not count as a marker.
  const std::pair<fs::path, std::string> cases[] = {
      {"relative/root", "marked_root_required"},
      {dir / "link", "marked_root_required"},
      {dir / "missing", "marked_root_required"},
      {marked(dir / "unmarked", marker.substr(0, marker.size() - 1)), "marked_root_required"},
      {marked(temporary / "root"), "isolated_root_required"},
      {marked(copy / "root"), "isolated_root_required"},
      {marked(checkout / "root"), "isolated_root_required"},
      {dir.path(), "isolated_root_required"},
  };
  for (const auto& [given, code] : cases) EXPECT_EQ(validate(given), code) << given;
  // One entry beside the marker ends freshness; with `fresh` false the same root passes again.
  write_file(root / "left", "");
  EXPECT_EQ(validate(root), "fresh_root_required");
  EXPECT_EQ(validate(root, false), "ok");
}

TEST_F(FeatureRootTest, TheIsolatedProcessKeepsNothingOfItsEnvironment) {
  const fs::path canonical = fs::canonical(root);
  const std::string seen = isolate_in_child([] { ::setenv("SECRET_KEY", "x", 1); },
                                            [&] { return isolate_feature_check_environment(canonical); },
                                            dir / "report");
  EXPECT_TRUE(seen.starts_with("ok\n")) << seen;
  EXPECT_EQ(seen.find("SECRET_KEY"), std::string::npos);
  // The newline closes each searched value, so a longer path such as home2 would not match home.
  for (const auto& [variable, folder] : {std::pair{"HOME", "home"}, {"TMPDIR", "tmp"}, {"XDG_DATA_HOME", "data"},
                                         {"QUORVIL_SESSIONS_DIR", "sessions"}, {"QUORVIL_ARTIFACTS_DIR", "artifacts"},
                                         {"QUORVIL_DATA_DIR", "data"}}) {
    EXPECT_NE(seen.find(std::string(variable) + "=" + (canonical / folder).string() + "\n"), std::string::npos)
        << variable;
  }
  EXPECT_NE(seen.find("cwd=" + canonical.string() + "\n"), std::string::npos);
}

}  // namespace
}  // namespace quorvil::selfcheck::feature
