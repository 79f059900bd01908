// The artifacts root: QUORVIL_ARTIFACTS_DIR with its surrounding blanks trimmed, a value of
// blanks only ignored, else the working directory's .quorvil/artifacts.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/paths.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::core {
namespace {

TEST(ArtifactsRoot, TheVariableTrimmedOrTheWorkingDirectory) {
  testing::TempDir folder;
  const auto cwd = std::filesystem::canonical(folder.path());
  testing::ScopedCwd in(cwd);
  struct Case {
    std::optional<std::string> value;
    std::filesystem::path expected;
  };
  const std::vector<Case> cases = {
      {" \t/data/artifacts \n", "/data/artifacts"},
      {"/data/my artifacts", "/data/my artifacts"},
      {"  \t\n", cwd / ".quorvil" / "artifacts"},
      {"", cwd / ".quorvil" / "artifacts"},
      {std::nullopt, cwd / ".quorvil" / "artifacts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    testing::ScopedEnv env("QUORVIL_ARTIFACTS_DIR", c.value);
    EXPECT_EQ(base_folder(BaseFolder::Artifacts), c.expected);
  }
}

}  // namespace
}  // namespace quorvil::core
