// A reviewed hand-off written into the meeting: the package's files byte for byte, its name
// taken twice in one second, its screenshots, and nothing of it left after a failure.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/sha256.h"
#include "handoff/handoff_meeting.h"
#include "handoff/handoff_package.h"
#include "storage/file_system_seam.h"
#include "visual/visual_references.h"
#include "visual_commands/meeting_screenshots_fixture.h"
#include "visual_commands/review_fixture.h"

namespace quorvil::handoff {
namespace {

namespace fs = std::filesystem;
using sharing_commands::todo_item;

// 2026-01-05 14:03:22.5 UTC; the folder names use local time, so the tests run in UTC.
const core::SystemTime kNow = core::from_unix_millis(1'767'621'802'500);

class HandoffPackageTest : public HandoffMeetingTest {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    budget = outside_file("budget.xlsx", "cells");
    sharing_commands::ShareableMeeting meeting;
    meeting.name = "Weekly sync";
    auto todo = todo_item("t1");
    todo.target_files = std::vector<std::string>{budget};
    auto needs = todo_item("t2");
    needs.attribution = todos::TodoAttribution::NeedsFile;
    meeting.todos = {todo, needs};
    seed(meeting, {budget});
  }
  HandoffContents contents(bool screenshots = false) {
    auto chosen = selection({"t1", "t2"}, {attached_file_id(budget)});
    chosen.include_screenshots = screenshots;
    auto built = build_handoff_contents(root, chosen);
    EXPECT_TRUE(built) << built.error().message;
    return built ? std::move(*built) : HandoffContents{};
  }
  std::vector<std::string> entries(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path handoffs() const { return meeting_dir() / "handoffs"; }
  std::string budget;
};

TEST_F(HandoffPackageTest, APackageHoldsTheBriefTheManifestAndTheFilesAsReviewed) {
  const auto reviewed = contents();
  const auto prepared = write_handoff_package(root, m_id, reviewed, kNow);
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_EQ(prepared->directory, fs::canonical(handoffs()) / "Weekly sync - 2026-01-05 14-03-22");
  EXPECT_EQ(entries(handoffs()), std::vector<std::string>{"Weekly sync - 2026-01-05 14-03-22"});
  EXPECT_EQ(entries(prepared->directory), (std::vector<std::string>{"brief.md", "files", "handoff.json", "screenshots"}));
  EXPECT_TRUE(entries(prepared->directory / "screenshots").empty());
  EXPECT_EQ(testing::read_file(prepared->directory / "brief.md"), reviewed.brief);
  const std::string copy = package_file_name(budget);
  EXPECT_EQ(testing::read_file(prepared->directory / copy), "cells");
  EXPECT_EQ(prepared->handoff_id.size(), 36u);
  const std::string expected = R"({
  "brief": "brief.md",
  "createdAt": "2026-01-05T14:03:22.500+00:00",
  "files": [
    {
      "path": ")" + copy + R"(",
      "sha256": ")" + core::sha256_hex("cells") + R"("
    }
  ],
  "handoffId": ")" + prepared->handoff_id + R"(",
  "phase": "prepared",
  "schemaVersion": 1,
  "screenshots": [],
  "sessionId": ")" + m_id + R"(",
  "todos": [
    {
      "createsNewFile": false,
      "description": "Send the budget to t1",
      "id": "t1",
      "missingFileHint": null,
      "needsFile": false,
      "priority": "medium",
      "targetFiles": [
        ")" + copy + R"("
      ]
    },
    {
      "createsNewFile": false,
      "description": "Send the budget to t2",
      "id": "t2",
      "missingFileHint": "required document",
      "needsFile": true,
      "priority": "medium",
      "targetFiles": null
    }
  ]
})";
  EXPECT_EQ(testing::read_file(prepared->directory / "handoff.json"), expected);
  const auto answer = prepared_handoff_json(*prepared);
  EXPECT_EQ(answer.dump(), core::Json({{"handoffId", prepared->handoff_id},
                                       {"directory", prepared->directory.string()},
                                       {"briefPath", (prepared->directory / "brief.md").string()},
                                       {"phase", "prepared"}})
                               .dump());
}

TEST_F(HandoffPackageTest, TwoPackagesInOneSecondTakeTheNextFreeName) {
  const auto reviewed = contents();
  const auto first = write_handoff_package(root, m_id, reviewed, kNow);
  const auto second = write_handoff_package(root, m_id, reviewed, kNow);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->directory.filename(), "Weekly sync - 2026-01-05 14-03-22 (2)");
  EXPECT_NE(first->handoff_id, second->handoff_id);
}

TEST_F(HandoffPackageTest, OnlyTheScreenshotsStillSavedAreCopied) {
  using visual_commands::fixtures::png_of;
  using visual_commands::fixtures::reference_to;
  const fs::path folder = meeting_dir() / "data" / "visual-context";
  fs::create_directories(folder);
  std::vector<visual::VisualReference> references;
  std::vector<std::string> names;
  for (std::uint8_t shade : {10, 20}) {
    const std::string png = png_of(8, 8, shade);
    names.push_back(core::sha256_hex(png) + ".png");
    testing::write_file(folder / names.back(), png);
    references.push_back(reference_to(names.back(), "L1", 1000u + shade));
  }
  testing::write_file(folder / visual::kReferencesFileName, *visual::serialize_visual_reference(references));
  ASSERT_TRUE(visual::save_removed_images(folder, {names[0]}));

  const auto reviewed = contents(true);
  EXPECT_EQ(reviewed.screenshot_count, 1u);
  const auto prepared = write_handoff_package(root, m_id, reviewed, kNow);
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_EQ(entries(prepared->directory / "screenshots"), std::vector<std::string>{"screenshot-001.png"});
  const auto manifest = nlohmann::json::parse(testing::read_file(prepared->directory / "handoff.json"));
  ASSERT_EQ(manifest["files"].size(), 2u);
  EXPECT_EQ(manifest["files"][1]["path"], "screenshots/screenshot-001.png");
  ASSERT_EQ(manifest["screenshots"].size(), 1u);
  EXPECT_EQ(manifest["screenshots"][0]["path"], "screenshots/screenshot-001.png");
  EXPECT_EQ(manifest["screenshots"][0]["references"][0]["transcriptText"], "");
  EXPECT_NE(reviewed.brief.find("![Screenshot 1](screenshots/screenshot-001.png)\n\nCaptured at 1020 ms; referenced at 1020 ms: \n"),
            std::string::npos)
      << reviewed.brief;
}

class FailingWrite : public storage::FileSystemSeam {
 public:
  explicit FailingWrite(int fail_at) : m_left(fail_at) {}
  std::error_code write(int fd, std::string_view bytes) override {
    if (--m_left == 0) return std::make_error_code(std::errc::no_space_on_device);
    return FileSystemSeam::write(fd, bytes);
  }

 private:
  int m_left;
};

TEST_F(HandoffPackageTest, AFailedWriteLeavesNoPackageAndNoStagingFolder) {
  const auto reviewed = contents();
  for (int fail_at : {1, 2, 3}) {  // the attached file, the brief, the manifest
    FailingWrite seam(fail_at);
    storage::ScopedFileSystemSeam installed(seam);
    const auto prepared = write_handoff_package(root, m_id, reviewed, kNow);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().message, std::make_error_code(std::errc::no_space_on_device).message());
    EXPECT_TRUE(entries(handoffs()).empty()) << fail_at;
  }
}

TEST_F(HandoffPackageTest, AStagingFolderAKilledPreparationLeftGoesWithTheNext) {
  fs::create_directories(handoffs() / ".preparing-Ab3xYz" / "files");
  testing::write_file(handoffs() / ".preparing-Ab3xYz" / "files" / "half", "ha");
  ASSERT_TRUE(write_handoff_package(root, m_id, contents(), kNow));
  EXPECT_EQ(entries(handoffs()), std::vector<std::string>{"Weekly sync - 2026-01-05 14-03-22"});
}

TEST_F(HandoffPackageTest, AHandoffsFolderLinkedOutOfTheMeetingIsRefused) {
  const fs::path elsewhere = m_dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, handoffs());
  const auto prepared = write_handoff_package(root, m_id, contents(), kNow);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().message, "Handoff directory is outside the meeting");
  EXPECT_TRUE(entries(elsewhere).empty());
}

}  // namespace
}  // namespace quorvil::handoff
