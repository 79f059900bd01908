// The settings-recovery check's private settings home: the arrangement it demands, the folders
// it makes, and the guarded read of one small file.
#include "sealed_case/private_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "sealed_case/ui_check_root_marker.h"
#include "storage/file_system_seam.h"
#include "support/changing_read.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::sealed_case {
namespace {

namespace fs = std::filesystem;

// A marked root with its private home, HOME and XDG_DATA_HOME set, run from the root.
struct PrivateHome {
  // The path is made canonical first, so no link in the temporary folder's own path can cause a
  // refusal meant for a row's link.
  PrivateHome() : m_root(fs::canonical(m_dir.path()) / "root") {
    // The isolation of the check makes both.
    fs::create_directories(m_root / "home");
    fs::create_directories(m_root / "data");
    testing::write_file(m_root / std::string(kStandaloneUiMarker), std::string(kStandaloneUiMarkerContent));
    m_env.set("HOME", (m_root / "home").string()).set("XDG_DATA_HOME", (m_root / "data").string());
  }

  const fs::path& root() const { return m_root; }
  // Only names the product folder; the constructor does not make it, so a row that puts something
  // inside has to create it first.
  fs::path app_folder() const { return m_root / "data" / "Quorvil"; }
  // Runs the resolver from `m_cwd`, so a row chooses the working directory by setting that member.
  // Success includes the resolved path, so a test checks where the file would be and not merely
  // that it was accepted.
  std::string resolved_code() {
    testing::ScopedCwd cwd(m_cwd);
    auto file = resolve_private_settings_file(m_root);
    return file ? "ok " + file->string() : file.error().message;
  }

  testing::TempDir m_dir;
  fs::path m_root;
  // Starts as the root, so it must be declared after `m_root`.
  fs::path m_cwd = m_root;
  testing::ScopedEnv m_env;
};

class PrivateSettingsTest : public ::testing::Test, public PrivateHome {};

TEST_F(PrivateSettingsTest, TheArrangementIsProvedBeforeAnyFolderIsMade) {
  const std::string ok = "ok";
  struct Case {
    const char* name;
    std::function<void(PrivateHome&)> change;
    std::string expected;
  };
  const std::string required = "settings_private_home_required";
  // Most rows share one code because they break the arrangement itself; an unsuitable
  // `config.json` inside a correct arrangement has a code of its own. The trailing slash row has
  // no `config.json` and still expects success, so the file may be absent.
  const std::vector<Case> cases = {
      {"HOME unset", [](PrivateHome& t) { t.m_env.set("HOME", std::nullopt); }, required},
      {"HOME the real home", [](PrivateHome& t) { t.m_env.set("HOME", "/root"); }, required},
      {"HOME with a trailing slash",
       [](PrivateHome& t) { t.m_env.set("HOME", (t.root() / "home").string() + "/"); }, ok},
      {"another working directory", [](PrivateHome& t) { t.m_cwd = t.root() / "home"; }, required},
      {"no home folder", [](PrivateHome& t) { fs::remove(t.root() / "home"); }, required},
      {"the data folder elsewhere",
       [](PrivateHome& t) { t.m_env.set("XDG_DATA_HOME", (t.root() / "home").string()); }, required},
      {"an unmarked root", [](PrivateHome& t) { fs::remove(t.root() / std::string(kStandaloneUiMarker)); },
       required},
      {"the data folder a link",
       [](PrivateHome& t) {
         // `fs::remove` takes only an empty folder, which `data` still is at this point. The
         // link's target lies inside the root, so being a link is enough for the refusal.
         fs::remove(t.root() / "data");
         fs::create_directory(t.root() / "elsewhere");
         fs::create_directory_symlink(t.root() / "elsewhere", t.root() / "data");
       },
       required},
      {"the product folder a link",
       [](PrivateHome& t) {
         // The target sits right beside the link inside `data`, so nothing leads outside and the
         // link is still refused.
         fs::create_directories(t.root() / "data" / "real");
         fs::create_directory_symlink(t.root() / "data" / "real", t.root() / "data" / "Quorvil");
       },
       required},
      {"the product folder a file",
       [](PrivateHome& t) {
         testing::write_file(t.root() / "data" / "Quorvil", "x");
       },
       required},
      {"config.json a link to a regular file",
       [](PrivateHome& t) {
         // The folder is real and the target is an ordinary file, which leaves the link as the
         // only reason for the refusal.
         fs::create_directories(t.app_folder());
         testing::write_file(t.root() / "other.json", "{}");
         fs::create_symlink(t.root() / "other.json", t.app_folder() / "config.json");
       },
       "settings_private_file_invalid"},
      {"config.json a folder", [](PrivateHome& t) { fs::create_directories(t.app_folder() / "config.json"); },
       "settings_private_file_invalid"},
      {"config.json present",
       [](PrivateHome& t) {
         fs::create_directories(t.app_folder());
         testing::write_file(t.app_folder() / "config.json", "{}");
       },
       ok},
  };
  for (const auto& c : cases) {
    // Each row gets its own root and environment, since the rows delete folders and replace them
    // with links. The expected path is therefore built from this root and not from the fixture's.
    PrivateHome fresh;
    c.change(fresh);
    const std::string fresh_ok = "ok " + (fresh.app_folder() / "config.json").string();
    EXPECT_EQ(fresh.resolved_code(), c.expected == ok ? fresh_ok : c.expected) << c.name;
  }
}

TEST_F(PrivateSettingsTest, MissingFoldersAreMadeOneLevelAtATimeWithMode0700) {
  // Resolving is what creates the product folder, whose mode is checked below; the next call makes
  // `a` and then `b` within it.
  EXPECT_EQ(resolved_code(), "ok " + (app_folder() / "config.json").string());
  ASSERT_TRUE(ensure_private_settings_dirs(root() / "data", root() / "data" / "a" / "b"));
  for (const fs::path& folder : {app_folder(), root() / "data" / "a", root() / "data" / "a" / "b"}) {
    struct stat info {};
    // `lstat` describes the entry itself, so a link to a folder would fail the folder check
    // instead of passing as its target.
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0) << folder;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask leaves the permission bits alone. The middle level `a` must be 0700 as well as the
    // last one, which `fs::create_directories` would not ensure, as its modes follow the umask.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  // A remainder that climbs out is refused; a folder that cannot be made is its own code.
  EXPECT_EQ(ensure_private_settings_dirs(root() / "data", root() / "data" / ".." / "x").error().message,
            "settings_private_home_required");
  // This path has no `..` but lies beside the data folder rather than under it, so it leaves no
  // remainder to create.
  EXPECT_EQ(ensure_private_settings_dirs(root() / "data", root() / "home").error().message,
            "settings_private_home_required");
  // Mode 0500 lets the owner list and enter the folder but not add to it, so making `c` fails. The
  // superuser is not held by these bits, so the step is skipped there. The mode is put back
  // afterwards so that the temporary root can be deleted.
  if (::geteuid() != 0) {
    ::chmod((root() / "data").c_str(), 0500);
    EXPECT_EQ(ensure_private_settings_dirs(root() / "data", root() / "data" / "c" / "d").error().message,
              "settings_private_directory_create_failed");
    ::chmod((root() / "data").c_str(), 0700);
  }
}

TEST_F(PrivateSettingsTest, AFileIsReadOnlyWithinItsBoundAndUnchanged) {
  const fs::path file = root() / "f.json";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string expected;
  };
  // A successful read is compared by its size as text, so the largest accepted file must return
  // all 65,536 bytes; one byte more is refused instead of being cut short. A missing file has its
  // own code, apart from one that exists but is unsuitable.
  const std::vector<Case> cases = {
      {"missing", [] {}, "settings_private_file_missing"},
      {"empty", [&] { testing::write_file(file, ""); }, "settings_private_file_invalid"},
      {"65,536 bytes", [&] { testing::write_file(file, std::string(65'536, 'a')); }, "65536"},
      {"65,537 bytes", [&] { testing::write_file(file, std::string(65'537, 'a')); }, "settings_private_file_invalid"},
      {"a link", [&] {
         testing::write_file(root() / "t.json", "{}");
         fs::create_symlink(root() / "t.json", file);
       }, "settings_private_file_invalid"},
      {"a folder", [&] { fs::create_directory(file); }, "settings_private_file_invalid"},
  };
  for (const auto& c : cases) {
    // The previous row may have left a file, a link or a folder, and `remove_all` clears each of
    // them without following the link. It also sets up the "missing" row, whose own step does
    // nothing.
    fs::remove_all(file);
    c.make();
    auto read = read_private_file(file);
    EXPECT_EQ(read ? std::to_string(read->size()) : read.error().message, c.expected) << c.name;
  }
}

TEST_F(PrivateSettingsTest, AFileThatGrowsWhileReadIsChanged) {
  const fs::path file = root() / "f.json";
  testing::write_file(file, "{}");
  // The file holds two bytes on disk, while the seam is given six for the same path. The reader
  // must report the change and not return either content.
  testing::ChangingRead seam(file, "{}more");
  // Declared after `seam` so that it is destroyed first, while the object it was given still
  // exists.
  storage::ScopedFileSystemSeam installed(seam);
  EXPECT_EQ(read_private_file(file).error().message, "settings_private_file_changed");
}

}  // namespace
}  // namespace quorvil::sealed_case
