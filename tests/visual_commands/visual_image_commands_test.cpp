// A stored screenshot shown, opened in the viewer and removed through the command bridge: the
// name and the path checked before a byte is read (links to another meeting or for the
// sessions root refused), the viewer handed private copies of which the last eight stay, and a
// removal that hides the image even when it stops half-way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/base64.h"
#include "storage/file_system_seam.h"
#include "visual/review_results.h"
#include "visual/visual_fixtures.h"
#include "visual_commands/meeting_screenshots_fixture.h"

namespace quorvil::visual_commands {
namespace {

namespace fs = std::filesystem;
using core::Json;
using fixtures::read_text;
using fixtures::reference_to;
using fixtures::write_text;

// Every check goes through the bridge as text: `answer_text` gives the JSON of a result or the
// bare message of an error, so one string comparison covers both outcomes. The helpers fix the
// argument names, and the removal and listing helpers always work on meeting "m1". Other meetings
// appear only where a test names them.
class VisualImageCommandsTest : public fixtures::MeetingScreenshotsTest {
 protected:
  std::string read_image(const std::string& meeting, const std::string& image) {
    return answer_text("read_visual_image", {{"sessionId", meeting}, {"imageFile", image}});
  }
  // Without `manual_id` the argument is left out altogether, which asks for the whole image to go;
  // with it the command is asked for one manual reference.
  std::string remove(const std::string& image, std::optional<std::string> manual_id = std::nullopt) {
    Json args = {{"sessionId", "m1"}, {"imageFile", image}};
    if (manual_id) args["manualId"] = *manual_id;
    return answer_text("remove_visual_image", args);
  }
  // A failed call comes back as a list holding only the error's message, so a comparison with
  // image names fails and shows the reason.
  std::vector<std::string> listed_images() {
    std::vector<std::string> names;
    auto listed = call("get_visual_references", {{"sessionId", "m1"}});
    if (!listed) return {listed.error().message};
    for (const auto& r : *listed) names.push_back(r["imageFile"]);
    return names;
  }
  // Reads the folder directly instead of through the bridge, which lets a test check that a second
  // reader hides the same images as the listing command.
  std::vector<std::string> review_images() {
    std::vector<std::string> names;
    const auto references = visual::load_review_references(folder("m1"));
    if (!references) return {references.error().message};
    for (const auto& r : *references) names.push_back(r.image_file);
    return names;
  }
  // The count runs over the whole test and is not reset between calls, so expected values are
  // totals so far.
  int updates() { return static_cast<int>(events_named("visual-context:updated").size()); }
};

TEST_F(VisualImageCommandsTest, AScreenshotIsAnsweredAsADataUrlWithinItsLimit) {
  // Exactly 4 MiB, the largest size still answered; the `over` image adds a single byte to it and
  // is refused.
  const std::string exact(4'194'304, 'p');
  const auto png = add_image(exact);
  const auto jpg = add_image("jpeg bytes", "m1", "jpg");
  const auto over = add_image(exact + "x");
  // 64 hexadecimal characters are the stem of a valid name. No image is stored under this one, so
  // an answer about it comes from the checks alone.
  const std::string hex(64, 'a');
  struct Case {
    std::string meeting;
    std::string image;
    std::string expected;
  };
  // Each refusal differs from a valid request in one point. The "../" name drops three characters
  // to keep its stem at 64, so its length cannot be what gives it away, and ".PNG" shows that the
  // extension is compared with its case.
  const std::vector<Case> cases = {
      {"m1", jpg, "\"data:image/jpeg;base64," + core::base64_encode(std::vector<std::uint8_t>{'j', 'p', 'e', 'g', ' ', 'b', 'y', 't', 'e', 's'}) + "\""},
      {"m1", over, "Screenshot exceeds the size limit"},
      {"m1", hex + ".jpeg", "Invalid screenshot name"},
      {"m1", hex + ".PNG", "Invalid screenshot name"},
      {"m1", "../" + hex.substr(3) + ".png", "Invalid screenshot name"},
      {"m1", hex + ".png", "Screenshot path is outside the owned session"},  // no such file
      {"m1/..", png, "Invalid session ID"},
      {"..", png, "Invalid session ID"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_image(c.meeting, c.image), c.expected) << c.image;
  const auto whole = read_image("m1", png);
  // Two quotes, the 22 characters of the prefix and four characters for every started group of
  // three bytes: 4194304 bytes make 1398102 groups, hence 5592408 characters of base64 and 5592432
  // in all.
  EXPECT_EQ(whole.size(), 2 + std::string("data:image/png;base64,").size() + (exact.size() + 2) / 3 * 4);
  // "cHBw" is the base64 of "ppp", the first three bytes stored.
  EXPECT_TRUE(whole.starts_with("\"data:image/png;base64,cHBw"));

  // The same name was refused above as a path outside the session because nothing existed there.
  // With a folder in its place the path resolves, and the check for a regular file is the one that
  // answers.
  fs::create_directories(folder("m1") / (hex + ".png"));
  EXPECT_EQ(read_image("m1", hex + ".png"), "Screenshot is not a regular file");
  // The image read successfully above is refused once no account is active, so the account is what
  // decides here and not the name or the file.
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(read_image("m1", png), "Sign in to access meeting handoffs");
  EXPECT_EQ(answer_text("open_visual_image", {{"sessionId", "m1"}, {"imageFile", png}}),
            "Sign in to access meeting handoffs");
}

TEST_F(VisualImageCommandsTest, LinksOutOfTheMeetingAreRefusedBeforeAnythingIsRead) {
  const auto theirs = add_image("other meeting's screenshot", "m2");
  write_references({reference_to(theirs, "line-1")}, "m2");
  // With references and a report present in m2, a command that followed the link would have
  // something to answer. The refusals below therefore cannot be mistaken for an empty folder.
  write_text(folder("m2") / "replay-report.json", R"({"requests":1,"failedRequests":0,"screenshots":1})");
  // m1's visual-context folder is a link to m2's.
  fs::remove_all(folder("m1"));
  // The image can be reached through this link under m1's own path, so the refusal depends on
  // where the path really leads and not on whether the file exists.
  fs::create_directory_symlink(folder("m2"), folder("m1"));
  const std::string outside = "Screen-context directory is outside the owned session";
  EXPECT_EQ(read_image("m1", theirs), "Screenshot path is outside the owned session");
  EXPECT_EQ(answer_text("open_visual_image", {{"sessionId", "m1"}, {"imageFile", theirs}}),
            "Screenshot path is outside the owned session");
  EXPECT_EQ(answer_text("get_visual_references", {{"sessionId", "m1"}}), outside);
  EXPECT_EQ(answer_text("get_visual_test_report", {{"sessionId", "m1"}}), outside);
  // Removal is the one command here that could destroy the other meeting's data, so the file
  // itself is checked after the refusal as well.
  EXPECT_EQ(remove(theirs), outside);
  EXPECT_TRUE(fs::exists(folder("m2") / theirs));

  // The sessions root itself a link.
  const auto root = m_account.parent_path();
  // The folder is moved aside and linked back under its old name, so every path below it still
  // works. m2 is a plain folder, which leaves the link above it as the only reason to refuse.
  fs::rename(root, root.string() + "-real");
  fs::create_directory_symlink(root.string() + "-real", root);
  EXPECT_EQ(read_image("m2", theirs), "Invalid screenshot directory");
  EXPECT_EQ(answer_text("get_visual_references", {{"sessionId", "m2"}}), outside);
}

TEST_F(VisualImageCommandsTest, TheViewerGetsPrivateCopiesOfWhichTheLastEightStay) {
  const auto bin = m_dir.path() / "bin";
  const auto opened_log = m_dir.path() / "opened.log";
  // Stands in for the desktop's opener and appends its first argument to the log, one line for
  // each opening, so the log keeps the paths in the order of the calls.
  write_text(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_log.string() + "'\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  const char* path = std::getenv("PATH");
  m_env.set("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
  const std::string bytes = "stored screenshot bytes";
  const auto image = add_image(bytes);
  // Nine openings are the fewest that push one copy out when eight are kept.
  for (int i = 0; i < 9; ++i) {
    ASSERT_EQ(answer_text("open_visual_image", {{"sessionId", "m1"}, {"imageFile", image}}), "null");
  }
  std::vector<std::string> opened;
  std::istringstream lines(read_text(opened_log));
  for (std::string line; std::getline(lines, line);) opened.push_back(line);
  ASSERT_EQ(opened.size(), 9u);
  // The oldest copy goes together with the folder made for it, so no empty folders pile up.
  EXPECT_FALSE(fs::exists(fs::path(opened[0]).parent_path()));
  std::vector<fs::path> snapshots;
  // The copies lie in the account's folder beside the meetings, and other entries there are passed
  // over by the prefix.
  for (const auto& entry : fs::directory_iterator(m_account)) {
    if (entry.path().filename().string().starts_with("quorvil-image-viewer-")) snapshots.push_back(entry.path());
  }
  ASSERT_EQ(snapshots.size(), 8u);
  for (const auto& line : opened) EXPECT_NE(fs::path(line), folder("m1") / image);
  // Starts at 1 because the copy at index 0 is the one already removed.
  for (std::size_t i = 1; i < opened.size(); ++i) {
    const fs::path file = opened[i];
    EXPECT_EQ(file.filename(), "screenshot.png");
    EXPECT_EQ(file.parent_path().filename().string().size(), std::string("quorvil-image-viewer-").size() + 6);
    struct stat folder_status{}, file_status{};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &folder_status), 0);
    ASSERT_EQ(::stat(file.c_str(), &file_status), 0);
    // The mask 07777 keeps the special bits as well as the permissions, so the comparison is
    // exact: only the owner can enter the folder or read the copy.
    EXPECT_EQ(folder_status.st_mode & 07777, 0700u);
    EXPECT_EQ(file_status.st_mode & 07777, 0600u);
    EXPECT_EQ(read_text(file), bytes);
  }
  EXPECT_EQ(read_text(folder("m1") / image), bytes);
}

TEST_F(VisualImageCommandsTest, ARemovalTakesTheReferenceOrTheWholeImage) {
  visual::fixtures::DiagnosticsMode full(true);
  // `shared` gets a manual and an automatic reference, `alone` a single manual one. That
  // difference decides below whether a removal by manual ID takes one reference or the whole
  // image.
  const auto shared = add_image("shared");
  const auto alone = add_image("alone");
  // A marker for the two kinds of removal: it survives when only a reference goes and is deleted
  // when a whole image does.
  write_text(folder("m1") / "glossary.json", "{}");
  write_references({reference_to(shared, "manual:one"), reference_to(shared, "line-1"), reference_to(alone, "manual:two")});
  // Capital hexadecimal digits pass the name check in a removal, so this name gets as far as the
  // question of whether the meeting has the image.
  const std::string upper = std::string(64, 'A') + ".jpg";
  struct Case {
    std::string image;
    std::optional<std::string> manual_id;
    std::string expected;
  };
  // "line-1" is a real reference of `shared` but not a manual one, and "manual" lacks the colon
  // and what follows it, so both fail on the ID although the image is valid.
  const std::vector<Case> refusals = {
      {upper, std::nullopt, "Screenshot does not belong to this session"},
      {std::string(64, 'a') + "/x.png", std::nullopt, "Invalid screenshot name"},
      {"../" + std::string(61, 'a') + ".png", std::nullopt, "Invalid screenshot name"},
      {std::string(64, 'a') + ".png.png", std::nullopt, "Invalid screenshot name"},
      {shared, "line-1", "Invalid manual screenshot ID"},
      {shared, "manual", "Invalid manual screenshot ID"},
  };
  for (const auto& c : refusals) EXPECT_EQ(remove(c.image, c.manual_id), c.expected) << c.image;
  // A refused removal changes nothing and so announces nothing, yet each one still leaves a
  // diagnostic line with its reason.
  EXPECT_EQ(updates(), 0);
  const auto lines = visual::fixtures::events_named(folder("m1"), "manual_image_removal");
  ASSERT_EQ(lines.size(), refusals.size());
  EXPECT_EQ(visual::fixtures::unordered(lines.back()),
            visual::fixtures::unordered(Json{{"imageFile", shared}, {"success", false}, {"error", "Invalid manual screenshot ID"}}));

  // The manual reference of an image also placed automatically: only that reference goes.
  EXPECT_EQ(remove(shared, "manual:one"), "null");
  EXPECT_TRUE(fs::exists(folder("m1") / shared));
  // `shared` had two references and now appears once, through "line-1".
  EXPECT_EQ(listed_images(), (std::vector<std::string>{shared, alone}));
  EXPECT_TRUE(fs::exists(folder("m1") / "glossary.json"));
  // The last reference of an image taken by hand: the whole image.
  EXPECT_EQ(remove(alone, "manual:two"), "null");
  EXPECT_FALSE(fs::exists(folder("m1") / alone));
  EXPECT_FALSE(fs::exists(folder("m1") / "glossary.json"));
  EXPECT_EQ(read_text(folder("m1") / "removed-images.json"), R"([")" + alone + R"("])");
  EXPECT_EQ(listed_images(), std::vector<std::string>{shared});
  // Removed already and without references: removed again.
  EXPECT_EQ(remove(alone), "null");
  // The three updates are the manual reference, the whole image and the repeated removal of
  // `alone`, which succeeds and is announced although nothing was left to delete.
  EXPECT_EQ(updates(), 3);
  EXPECT_EQ(visual::fixtures::unordered(visual::fixtures::events_named(folder("m1"), "manual_image_removal").back()),
            visual::fixtures::unordered(Json{{"imageFile", alone}, {"success", true}, {"error", nullptr}}));
}

// Refuses the rename that replaces "references.json".
class ReferencesRenameRefused final : public storage::FileSystemSeam {
 public:
  // Matching on the target's name lets every other rename reach the real file system, so only the
  // replacement of the list fails.
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    if (to.filename() == "references.json") return std::make_error_code(std::errc::io_error);
    return FileSystemSeam::rename(from, to);
  }
};

TEST_F(VisualImageCommandsTest, ARemovalStoppedHalfWayStillHidesTheImage) {
  const auto stuck = add_image("stuck");
  const auto listed = add_image("listed");
  const auto kept = add_image("kept");
  write_references({reference_to(stuck, "line-1", 1000), reference_to(listed, "line-2", 2000),
                    reference_to(kept, "line-3", 3000)});
  // Stopped after the removal is named: the file cannot be deleted (a folder with content).
  fs::remove(folder("m1") / stuck);
  // Removing a single path fails on a folder that is not empty, so this blocks the deletion
  // whatever rights the test runs with.
  write_text(folder("m1") / stuck / "content", "x");
  EXPECT_EQ(remove(stuck), "Could not remove screenshot file");
  // Stopped after the file is deleted: the list cannot be replaced.
  {
    // The seam is declared before the object that installs it and is therefore destroyed after it.
    // The block ends both, so the checks that follow use the real file system.
    ReferencesRenameRefused seam;
    storage::ScopedFileSystemSeam installed(seam);
    EXPECT_EQ(remove(listed), "Could not save visual-context file");
  }
  EXPECT_FALSE(fs::exists(folder("m1") / listed));
  // The stored list still names the image, which proves that the listings below hide it by the
  // record of removed images and not because its reference is gone.
  EXPECT_NE(read_text(folder("m1") / "references.json").find(listed), std::string::npos);
  EXPECT_EQ(listed_images(), std::vector<std::string>{kept});
  EXPECT_EQ(review_images(), std::vector<std::string>{kept});
  // Neither removal was completed, so no update was sent even though both images have vanished
  // from the listings.
  EXPECT_EQ(updates(), 0);
}

}  // namespace
}  // namespace quorvil::visual_commands
