/*
 * These tests pin down three steps: finding the installed copy from its executable, accepting a
 * marked root that is separate from both copy and checkout, and cutting a process down to an
 * environment private to that root. The fixture lays out copy, checkout and root as sibling
 * folders, so a single change moves one of them inside another. The first two steps run in the
 * test process and are compared by error code. The last replaces environment variables and the
 * working directory, so it runs in a child whose result comes back as text.
 */
#include "selfcheck/runtime_isolation.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "selfcheck/isolation_in_child.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// An installed copy, the checkout it came from and a marked root, side by side.
class RuntimeIsolationTest : public ::testing::Test {
 protected:
  // The copy's canonical path is taken last because fs::canonical throws for a path that does not
  // exist yet.
  void SetUp() override {
    fs::create_directories(copy / "bin");
    fs::create_directories(copy / "share" / "quorvil");
    write_file(copy / "bin" / "quorvil", "");
    fs::create_directories(checkout / "src");
    fs::create_directories(root);
    write_file(root / std::string(kRuntimeMarker), std::string(kRuntimeMarkerContent));
    canonical_copy = fs::canonical(copy);
  }

  // Folds the result into one string, "ok" or the error code, with the copy and checkout held
  // fixed so that only the root and the freshness rule vary between calls.
  std::string validate(const fs::path& given, bool fresh = true) {
    auto root_or = validate_runtime_check_root(given.native(), canonical_copy, fresh, checkout);
    return root_or ? "ok" : root_or.error().message;
  }

  // Stays ahead of the paths below, which are initialised from it in declaration order.
  testing::TempDir dir;
  fs::path copy = dir / "copy";
  fs::path checkout = dir / "checkout";
  fs::path root = dir / "root";
  fs::path canonical_copy;
};

TEST_F(RuntimeIsolationTest, TheCopyIsTheParentOfTheExecutablesBinFolderOutsideTheCheckout) {
  auto located = locate_copied_app_bundle(copy / "bin" / "quorvil", checkout);
  ASSERT_TRUE(located) << located.error().message;
  EXPECT_EQ(*located, canonical_copy);

  // This build has the required bin folder, so only its place inside the checkout can refuse it.
  fs::create_directories(checkout / "build" / "bin");
  write_file(checkout / "build" / "bin" / "quorvil", "");
  fs::create_directories(dir / "elsewhere");
  write_file(dir / "elsewhere" / "quorvil", "");
  fs::create_directories(dir / "linked" / "bin");
  // The link's own path has the right layout, but it resolves to elsewhere/quorvil, which is not
  // under linked.
  fs::create_symlink(dir / "elsewhere" / "quorvil", dir / "linked" / "bin" / "quorvil");
  struct Case {
    fs::path executable;
    std::optional<fs::path> checkout;
    std::string code;
  };
  // The last row passes the whole temporary folder as the checkout, which puts the otherwise good
  // copy inside it.
  const Case cases[] = {
      {dir / "elsewhere" / "quorvil", checkout, "bundle_layout_required"},
      {checkout / "build" / "quorvil", checkout, "bundle_layout_required"},
      {dir / "missing" / "bin" / "quorvil", checkout, "bundle_layout_required"},
      {dir / "linked" / "bin" / "quorvil", checkout, "executable_outside_app"},
      {copy / "bin" / "quorvil", std::nullopt, "compile_root_unavailable"},
      {checkout / "build" / "bin" / "quorvil", checkout, "copied_app_outside_checkout_required"},
      {copy / "bin" / "quorvil", dir.path(), "copied_app_outside_checkout_required"},
  };
  for (const auto& c : cases) {
    auto located_or = locate_copied_app_bundle(c.executable, c.checkout);
    ASSERT_FALSE(located_or) << c.executable;
    EXPECT_EQ(located_or.error().message, c.code) << c.executable;
  }
}

TEST_F(RuntimeIsolationTest, OnlyAMarkedRootApartFromTheCopyAndTheCheckoutIsAccepted) {
  EXPECT_EQ(validate(root), "ok");
  // Returns the folder so that a table row can create and name its root in one expression. The
  // rows are evaluated in order while the table is built, so every folder exists before the first
  // validation.
  auto marked = [&](const fs::path& folder, const std::string& content) {
    fs::create_directories(folder);
    write_file(folder / std::string(kRuntimeMarker), content);
    return folder;
  };
  const std::string line(kRuntimeMarkerContent);
  write_file(dir / "plain-file", "");
  // The link leads to a root that was just accepted, so being a link is the only reason left to
  // refuse it.
  fs::create_directory_symlink(root, dir / "root-link");
  struct Case {
    fs::path root;
    std::string code;
  };
  // The marker must match byte for byte: for a line of n bytes the rows try n + 1, n - 1, n wrong
  // bytes and an empty file. The last three rows have a correct marker but lie in the copy, lie in
  // the checkout, or contain both.
  const Case cases[] = {
      {"relative/root", "marked_root_required"},
      {"", "marked_root_required"},
      {dir / "plain-file", "marked_root_required"},
      {dir / "root-link", "marked_root_required"},
      {dir / "absent", "marked_root_required"},
      {marked(dir / "longer", line + "x"), "marked_root_required"},
      {marked(dir / "shorter", line.substr(0, line.size() - 1)), "marked_root_required"},
      {marked(dir / "other", std::string(line.size(), 'x')), "marked_root_required"},
      {marked(dir / "unmarked", ""), "marked_root_required"},
      {marked(copy / "share" / "root", line), "isolated_root_required"},
      {marked(checkout / "root", line), "isolated_root_required"},
      {marked(dir.path(), line), "isolated_root_required"},
  };
  // The temporary folder is far from fresh, yet its row expects isolated_root_required, so an
  // overlap is reported ahead of the freshness rule.
  for (const auto& c : cases) EXPECT_EQ(validate(c.root), c.code) << c.root;

  // The copy inside the root, and the checkout inside the root.
  fs::path outer = marked(dir / "outer", line);
  // Freshness is switched off for these two calls, so the extra folders in the root cannot be what
  // refuses it. The inner checkout is never created: its path alone is enough for the overlap.
  fs::create_directories(outer / "copy" / "bin");
  EXPECT_EQ(validate_runtime_check_root(outer.native(), fs::canonical(outer / "copy"), false, checkout).error().message,
            "isolated_root_required");
  EXPECT_EQ(validate_runtime_check_root(outer.native(), canonical_copy, false, outer / "checkout").error().message,
            "isolated_root_required");
}

TEST_F(RuntimeIsolationTest, ALinkedMarkerIsFollowedAndAFreshRootHoldsOnlyTheMarker) {
  fs::path linked = dir / "linked-root";
  fs::create_directories(linked);
  fs::create_symlink(root / std::string(kRuntimeMarker), linked / std::string(kRuntimeMarker));
  EXPECT_EQ(validate(linked), "ok");

  // A dot file counts as content too, so the root stops being fresh but still passes when
  // freshness is not asked for.
  write_file(root / ".hidden", "");
  EXPECT_EQ(validate(root), "fresh_root_required");
  EXPECT_EQ(validate(root, false), "ok");
  EXPECT_FALSE(is_runtime_marker_content(std::nullopt));
  EXPECT_TRUE(is_runtime_marker_content(std::string(kRuntimeMarkerContent)));
}

// The child starts with this process's environment and a key the isolation must drop.
std::string isolate_runtime_in_child(const fs::path& root, const fs::path& report) {
  // The final 1 makes setenv overwrite an existing value, so the key is present whatever the
  // surrounding environment holds.
  return isolate_in_child([] { ::setenv("OPENAI_API_KEY", "inherited", 1); },
                          [&] { return isolate_runtime_check_environment(root); }, report);
}

TEST_F(RuntimeIsolationTest, TheIsolatedProcessHoldsExactlyThePrivateEnvironment) {
  // The expected text is built from this path, so it has to be free of links to equal the reported
  // folders and working directory.
  fs::path real = fs::canonical(root);
  fs::create_directories(real / "home");
  // A file already in the private home shows that an existing folder is reused and not emptied.
  write_file(real / "home" / "kept", "");
  // The whole report is compared, so one inherited variable left over, such as the key set above,
  // would add text and fail the test.
  const std::string expected = "ok\nHOME=" + (real / "home").native() + "\nUSERPROFILE=" + (real / "home").native() +
                               "\nXDG_CONFIG_HOME=" + (real / "config").native() + "\nXDG_DATA_HOME=" +
                               (real / "data").native() + "\nXDG_CACHE_HOME=" + (real / "cache").native() +
                               "\nTMPDIR=" + (real / "tmp").native() +
                               "\nPATH=/usr/bin:/bin:/usr/sbin:/sbin\nLANG=en_US.UTF-8\ncwd=" + real.native() + "\n";
  EXPECT_EQ(isolate_runtime_in_child(real, dir / "report"), expected);
  EXPECT_TRUE(fs::exists(real / "home" / "kept"));

  fs::path linked = dir / "linked-home";
  fs::create_directories(linked);
  fs::create_directories(dir / "outside");
  // The root's home is a link leading out of the root, so using it would put private state
  // elsewhere.
  fs::create_directory_symlink(dir / "outside", linked / "home");
  // The code has 21 characters and the newline makes 22; whatever follows that first line is not
  // compared.
  EXPECT_EQ(isolate_runtime_in_child(fs::canonical(linked), dir / "report2").substr(0, 22), "isolated_state_failed\n");
}

}  // namespace
}  // namespace quorvil::selfcheck
