/*
 * Runs isolate_ui_check_environment in a child process, so that clearing variables and changing
 * the folder cannot touch the test program itself. The child's answer comes back as text: a first
 * line with the outcome, then the variables it has left and its working folder, which is compared
 * with paths under a temporary root.
 */
#include "selfcheck/ui_check_root.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "selfcheck/isolation_in_child.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

// The child starts with the desktop session's variables and others a caller may leave.
std::string isolate_ui_in_child(const fs::path& root, const fs::path& report) {
  return isolate_in_child(
      [] {
        ::clearenv();
        ::setenv("OPENAI_API_KEY", "inherited", 1);
        ::setenv("HOME", "/elsewhere", 1);
        ::setenv("DISPLAY", ":7", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/bus", 1);
        ::setenv("SHELL", "/bin/sh", 1);
      },
      [&] { return isolate_ui_check_environment(root); }, report);
}

TEST(UiCheckRootTest, TheIsolatedProcessKeepsOnlyTheDesktopSessionAndTheRootsLocations) {
  testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  auto at = [&](const char* folder) { return (root / folder).native(); };
  // The whole text is compared, so an inherited variable such as OPENAI_API_KEY or SHELL left in
  // place would fail the test, as would another order.
  const std::string expected =
      "ok\nDISPLAY=:7\nDBUS_SESSION_BUS_ADDRESS=unix:path=/run/bus\nHOME=" + at("home") +
      "\nUSERPROFILE=" + at("home") + "\nXDG_CONFIG_HOME=" + at("config") + "\nXDG_DATA_HOME=" + at("data") +
      "\nXDG_CACHE_HOME=" + at("cache") + "\nTMPDIR=" + at("tmp") + "\nQUORVIL_SESSIONS_DIR=" + at("sessions") +
      "\nQUORVIL_ARTIFACTS_DIR=" + at("artifacts") + "\nQUORVIL_DATA_DIR=" + at("data") +
      "\nPATH=/usr/bin:/bin:/usr/sbin:/sbin\nLANG=en_US.UTF-8\ncwd=" + root.native() + "\n";
  EXPECT_EQ(isolate_ui_in_child(root, dir / "report"), expected);
}

TEST(UiCheckRootTest, ALinkedLocationFolderFailsTheIsolation) {
  testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  fs::create_directories(root / "elsewhere");
  fs::create_directory_symlink(root / "elsewhere", root / "cache");
  // The first 17 characters are the 16 of `isolation_failed` and its line end; what follows is not
  // compared.
  EXPECT_EQ(isolate_ui_in_child(root, root / "report").substr(0, 17), "isolation_failed\n");
}

}  // namespace
}  // namespace quorvil::selfcheck
