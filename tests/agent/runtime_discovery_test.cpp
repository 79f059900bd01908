/*
 * Tests how the programs and folders the application depends on are found: the opencode binary, a
 * Python for the skills, an office suite and the resources folder. A usable value in an
 * environment variable goes before the copies found elsewhere. The tests build throwaway trees
 * with make_executable and point the variables at them through ScopedEnv. Environment, working
 * directory and the installed-layout switch belong to the whole process, so changes to them are
 * kept within a test.
 */
#include <gtest/gtest.h>

#include "sidecars/runtime_discovery.h"
#include "sidecars/sidecar_config.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::sidecars {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// Replaces the permissions with read, write and execute for the owner alone. Callers pass paths in
// folders that do not exist yet, so write_file has to create them.
fs::path make_executable(const fs::path& path) {
  testing::write_file(path, "#!/bin/sh\n");
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(RuntimeDiscovery, ExecutableTestRefusesExeNamesAndPlainFiles) {
  TempDir dir;
  const fs::path tool = make_executable(dir / "soffice");
  EXPECT_EQ(executable_file_path(tool), tool);
  EXPECT_EQ(executable_file_path(make_executable(dir / "soffice.EXE")), std::nullopt);
  // In std::filesystem a name that is only a leading dot and letters has no extension, so .exe is
  // accepted while soffice.EXE is refused.
  EXPECT_EQ(executable_file_path(make_executable(dir / ".exe")), make_executable(dir / ".exe"));
  testing::write_file(dir / "plain", "x");
  EXPECT_EQ(executable_file_path(dir / "plain"), std::nullopt);
  // A directory usually has execute bits too, so the bits alone cannot decide.
  EXPECT_EQ(executable_file_path(dir.path()), std::nullopt);
}

TEST(RuntimeDiscovery, OpencodeBinaryFromTheVariableOrThePackage) {
  TempDir dir;
  const fs::path own = make_executable(dir / "bin/opencode");
  ScopedEnv env("QUORVIL_OPENCODE_BIN", own.string());
  EXPECT_EQ(resolve_opencode_binary().value(), own);
  {
    testing::ScopedCwd cwd(dir.path());
    // A relative value is resolved against the working directory and comes back canonical, which
    // matters if the temporary folder is reached through a link.
    env.set("QUORVIL_OPENCODE_BIN", "bin/opencode");
    EXPECT_EQ(resolve_opencode_binary().value(), fs::canonical(own));
  }
  // A value with a space around it names no file: the build's own binary is taken.
  env.set("QUORVIL_OPENCODE_BIN", own.string() + " ");
  auto packaged = resolve_opencode_binary();
  ASSERT_TRUE(packaged) << packaged.error().message;
  EXPECT_EQ(packaged->filename(), "opencode");
  EXPECT_NE(*packaged, own);
  auto config = opencode_sidecar_config(4096);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->args, (std::vector<std::string>{"serve", "--port", "4096", "--hostname", "127.0.0.1"}));
  EXPECT_EQ(config->health_endpoint, "/global/health");
}

TEST(RuntimeDiscovery, SkillsPythonFromTheVariableTheBundleOrTheDistribution) {
  TempDir dir;
  // The bundle is looked for beside this folder, in share/python-bundle.
  const fs::path skills = dir / "share/skills";
  fs::create_directories(skills);
  ScopedEnv env("QUORVIL_PYTHON_BIN", std::nullopt);
  EXPECT_EQ(resolve_skills_python(skills), "/usr/bin/python3");
  // A python3 without an execute bit is passed over for the bundle's python.
  testing::write_file(dir / "share/python-bundle/bin/python3", "#!/bin/sh\n");
  const fs::path python = make_executable(dir / "share/python-bundle/bin/python");
  EXPECT_EQ(resolve_skills_python(skills), python.native());
  const fs::path own = make_executable(dir / "own/python3");
  env.set("QUORVIL_PYTHON_BIN", own.native());
  EXPECT_EQ(resolve_skills_python(skills), own.native());
  {
    testing::ScopedCwd cwd(dir.path());
    // Unlike the opencode variable, a relative value is not followed here: the bundle's python is
    // taken although own/python3 exists.
    env.set("QUORVIL_PYTHON_BIN", "own/python3");
    EXPECT_EQ(resolve_skills_python(skills), python.native());
  }
}

TEST(RuntimeDiscovery, TheInstalledLayoutAloneLeavesTheBuildTreeOut) {
  const fs::path bin = "/opt/copy/bin";
  const std::vector<fs::path> installed = {"/opt/copy/share/quorvil", bin, bin / "resources"};
  // The switch stays on until it is set back below. The checks in between are EXPECTs, which let
  // the test reach that line even when they fail.
  set_installed_layout_only(true);
  EXPECT_EQ(developer_build_dir(), std::nullopt);
  EXPECT_EQ(resource_dir_candidates(bin), installed);
  EXPECT_EQ(packaged_opencode_candidates(bin).back(), bin / "resources/binaries/opencode");
  set_installed_layout_only(false);
  // There may be no build directory, and then nothing more is checked. Where there is one, it adds
  // a single resource folder and its opencode comes last.
  if (auto build = developer_build_dir()) {
    EXPECT_EQ(resource_dir_candidates(bin).size(), installed.size() + 1);
    EXPECT_EQ(packaged_opencode_candidates(bin).back(), *build / "binaries/opencode");
  }
}

TEST(RuntimeDiscovery, SofficeVariableSkipsBlankAndExeValues) {
  TempDir dir;
  // Puts the managed office under the temporary folder, so that the fake soffice is not written
  // into the user's real data folder.
  ScopedEnv env("QUORVIL_DATA_DIR", (dir / "data").string());
  const fs::path managed = make_executable(installed_soffice_path());
  EXPECT_EQ(installed_soffice_path(), dir / "data/runtime/libreoffice-25.8.6.2-linux-x86_64/program/soffice");
  // An office suite already on the machine may be found instead of the managed one, so the
  // fallback is checked only where there is none.
  const bool system_office = executable_file_path(kSystemSofficePath).has_value() ||
                             fs::exists("/usr/bin/soffice");
  env.set("QUORVIL_SOFFICE_BIN", make_executable(dir / "mine/soffice").string());
  EXPECT_EQ(find_soffice_binary(), dir / "mine/soffice");
  for (std::string unusable : {std::string("   "), make_executable(dir / "win/soffice.exe").string()}) {
    env.set("QUORVIL_SOFFICE_BIN", unusable);
    if (!system_office) {
      EXPECT_EQ(find_soffice_binary(), managed) << unusable;
    }
  }
}

TEST(RuntimeDiscovery, OfficeRuntimeRootUnderTheDataFolder) {
  ScopedEnv env("QUORVIL_DATA_DIR", "/data");
  EXPECT_EQ(office_runtime_root(), fs::path("/data/runtime"));
}

TEST(RuntimeDiscovery, ResourcesFolderNeedsTheGuard) {
  auto found = find_resources_dir();
  ASSERT_TRUE(found);
  EXPECT_TRUE(fs::is_regular_file(*found / "opencode-plugin/quorvil-fs-guard.js"));
  const auto candidates = resource_dir_candidates(fs::path("/opt/q/bin"));
  // At least three, not exactly three: a build tree can add an entry between the first and the
  // last.
  ASSERT_GE(candidates.size(), 3u);
  EXPECT_EQ(candidates.front(), fs::path("/opt/q/share/quorvil"));
  EXPECT_EQ(candidates.back(), fs::path("/opt/q/bin/resources"));
  EXPECT_EQ(packaged_opencode_candidates(fs::path("/opt/q/bin"))[1], fs::path("/opt/q/lib/quorvil/binaries/opencode"));
}

}  // namespace
}  // namespace quorvil::sidecars
