// The saved screenshots a meeting lets go of: references grouped by image as the user's
// removals and the final review leave them, and in copy mode every image read back, proven by
// its signature and digest, and numbered as a copy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "core/sha256.h"
#include "visual/saved_meeting_fixture.h"
#include "visual/saved_screenshots.h"
#include "visual/visual_fixtures.h"

namespace quorvil::visual {
namespace {

namespace fs = std::filesystem;
using fixtures::said_at;
using fixtures::verdict;

// Checks select_handoff_screenshots on meeting folders built by SavedMeeting, and the bounded file
// reader read_file_limited. A test stores images, writes references, removals and verdicts, then
// asks for an index or for copies. An index lists the stored names with their references, while
// copies also carry the bytes and get numbered names. The parameterized cases each arrange one bad
// state and expect the whole call to fail with an exact message, whereas an image missing from
// disk gives only a warning.
constexpr SavedScreenshotRequest kIndex{.copy = false, .index = true, .selection = std::nullopt};
// No selection means that all remaining images are included; tests that choose images copy this
// request and fill the selection in.
constexpr SavedScreenshotRequest kCopy{.copy = true, .index = false, .selection = std::nullopt};

class SavedScreenshotsTest : public ::testing::Test {
 protected:
  // Takes the running total by value, so what the call adds to it is lost here. A test that checks
  // the total has to call select_handoff_screenshots itself.
  core::Result<SavedScreenshotSet> select(const SavedScreenshotRequest& request, std::uint64_t total = 0) {
    return select_handoff_screenshots(m.meeting(), request, total);
  }
  std::vector<std::string> names(const SavedScreenshotSet& set) {
    std::vector<std::string> out;
    for (const auto& entry : set.entries) out.push_back(entry.file_name);
    return out;
  }
  fixtures::SavedMeeting m;
  fixtures::DiagnosticsMode full{true};
};

TEST_F(SavedScreenshotsTest, AMeetingWithoutScreenshotsGivesNothingAndLogsNothing) {
  for (const bool folder : {false, true}) {
    // The first round runs without the visual-context folder and the second with an empty one,
    // which the end of the first round creates.
    if (!folder) fs::remove_all(m.folder());
    const auto set = select(kCopy);
    ASSERT_TRUE(set) << set.error().message;
    EXPECT_TRUE(set->entries.empty());
    EXPECT_EQ(set->available, 0u);
    // Events are read from that folder, so there is nothing to look at in the round without it.
    if (folder) {
      EXPECT_TRUE(fixtures::events_named(m.folder(), "screenshot_handoff_selected").empty());
    }
    fs::create_directories(m.folder());
  }
}

TEST_F(SavedScreenshotsTest, TheIndexGroupsByImageAfterRemovalsAndTheReview) {
  const std::string a = m.add_png(1), removed = m.add_png(2), dropped = m.add_png(3), manual = m.add_png(4);
  // A name of invalid form does no harm once it is on the removal list; the same kind of name
  // still in use makes the call fail, as the KeptInvalidName case shows.
  const std::string bad_removed = "not-a-screenshot.png";
  auto placed = said_at(a, 200, "second");
  m.write_references({said_at(a, 100, "first"), said_at(removed, 110), said_at(dropped, 120), placed,
                      said_at(manual, 130, "by hand", "manual:1"), said_at(a, 300, "third"), said_at(bad_removed, 140)});
  m.write_removed({removed, bad_removed});
  auto moved = verdict(a, Relevance::Relevant);
  moved.transcript_id = "l9";
  moved.placement_text = "placed sentence";
  moved.placement_start_utf16 = 4;
  // The removed image stays out despite its relevant verdict, and the manual one stays in despite
  // its irrelevant verdict.
  m.write_reviews({moved, verdict(removed, Relevance::Relevant), verdict(dropped, Relevance::Irrelevant),
                   verdict(manual, Relevance::Irrelevant)});

  const auto set = select(kIndex);
  ASSERT_TRUE(set) << set.error().message;
  // The image a comes first through its reference at 100, before the manual one at 130. Its three
  // references form one entry, and the verdict's placement is applied to them.
  EXPECT_EQ(names(*set), (std::vector<std::string>{a, manual}));
  EXPECT_EQ(set->available, 2u);
  EXPECT_EQ(set->entries[0].digest, a.substr(0, 64));
  ASSERT_EQ(set->entries[0].references.size(), 3u);
  EXPECT_EQ(set->entries[0].references[1].transcript_id, "l9");
  EXPECT_EQ(set->entries[0].references[1].transcript_text, "placed sentence");
  EXPECT_EQ(set->entries[0].references[1].placement_start_utf16, 4u);
  EXPECT_EQ(set->entries[1].references[0].transcript_text, "by hand");
  // Index mode hands over names and references but no file contents.
  EXPECT_TRUE(set->files.empty());
}

TEST_F(SavedScreenshotsTest, CopiesAreNumberedByTheImagesIncluded) {
  const std::string a = m.add_png(1), b = m.add_png(2), c = m.add_image("\xFF\xD8\xFF jpeg bytes", "jpg");
  m.write_references({said_at(a, 100), said_at(b, 200), said_at(c, 300)});
  auto request = kCopy;
  // Leaves out b, the middle image, so c becomes 002 and not 003: numbers are given after the
  // selection.
  request.selection = std::set<std::string>{a, c};
  std::uint64_t total = 5;
  const auto set = select_handoff_screenshots(m.meeting(), request, total);
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(names(*set), (std::vector<std::string>{"screenshots/screenshot-001.png", "screenshots/screenshot-002.jpg"}));
  ASSERT_EQ(set->files.size(), 2u);
  EXPECT_EQ(std::string(set->files[1].bytes.begin(), set->files[1].bytes.end()), "\xFF\xD8\xFF jpeg bytes");
  EXPECT_EQ(set->entries[1].digest, c.substr(0, 64));
  // The total is passed by reference and grows by the sizes of the two included files only; b adds
  // nothing.
  EXPECT_EQ(total, 5 + fs::file_size(m.folder() / a) + fs::file_size(m.folder() / c));
  const auto events = fixtures::events_named(m.folder(), "screenshot_handoff_selected");
  ASSERT_EQ(events.size(), 1u);
  // Available images are counted before the selection and included ones after it, hence 3 and 2.
  EXPECT_EQ(events[0].dump(), R"({"available_unique_images":3,"explicit_selection":true,"included_images":2,)"
                              R"("review_rejections":0,"warning_count":0})");
}

TEST_F(SavedScreenshotsTest, AMissingImageOfTheSelectionIsAWarning) {
  const std::string a = m.add_png(1), b = m.add_png(2);
  // The missing image has two references but gives one warning, which names the earlier time, 250.
  m.write_references({said_at(a, 100), said_at(b, 250), said_at(b, 400)});
  fs::remove(m.folder() / b);
  auto request = kCopy;
  request.selection = std::set<std::string>{a, b};
  const auto set = select(request);
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(set->entries.size(), 1u);
  EXPECT_EQ(set->warnings, (std::vector<std::string>{"A saved screenshot at 250 ms is unavailable"}));
}

// One failing state: arrange prepares the folder, running_total is the byte count already used
// before the call, and error is the complete expected message.
struct Refusal {
  std::string name;
  std::function<void(fixtures::SavedMeeting&)> arrange;
  std::uint64_t running_total;
  std::string error;
};

class SavedScreenshotRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(SavedScreenshotRefusalTest, TheCallFailsWithItsText) {
  fixtures::SavedMeeting m;
  GetParam().arrange(m);
  std::uint64_t total = GetParam().running_total;
  const auto set = select_handoff_screenshots(m.meeting(), kCopy, total);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().message, GetParam().error);
}

// Each case is otherwise valid, so that the intended check is the one that fails. The PNG stored
// as jpg, for instance, has the right digest and only its signature disagrees with the extension.
// The 2,001 references all name the same image, so that limit counts references and not images.
INSTANTIATE_TEST_SUITE_P(
    Cases, SavedScreenshotRefusalTest,
    ::testing::Values(
        Refusal{"KeptInvalidName", [](auto& m) { m.write_references({said_at("shot.png", 1)}); }, 0, "Invalid screenshot name"},
        Refusal{"JpgWithPngSignature",
                [](auto& m) { m.write_references({said_at(m.add_image(visual_commands::fixtures::png_of(4, 4, 1), "jpg"), 1)}); },
                0, "Saved screenshot is not a PNG or JPEG"},
        Refusal{"ChangedBytes",
                [](auto& m) {
                  const std::string name = m.add_png(1);
                  // The new content is a proper PNG too, so the signature passes and only the
                  // digest in the name no longer fits.
                  visual_commands::fixtures::write_text(m.folder() / name, visual_commands::fixtures::png_of(4, 4, 9));
                  m.write_references({said_at(name, 1)});
                },
                0, "Saved screenshot content no longer matches its reference"},
        Refusal{"UpperCaseDigest",
                [](auto& m) {
                  const std::string name = m.add_png(1);
                  std::string upper = name;
                  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                  // The loop above also turned the extension into upper case. Restoring it leaves
                  // the digest's letters as the only difference, which shows that the digest is
                  // compared with case.
                  upper.replace(64, 4, ".png");
                  fs::rename(m.folder() / name, m.folder() / upper);
                  m.write_references({said_at(upper, 1)});
                },
                0, "Saved screenshot content no longer matches its reference"},
        Refusal{"HandoffTotal",
                [](auto& m) {
                  std::string big(900'000, 'x');
                  // Overwrites the first eight bytes with the PNG signature and keeps the size, so
                  // the image passes the signature check and reaches the size check. 104,000,000 +
                  // 900,000 is 104,900,000, just past 100 MiB, which is 104,857,600.
                  big.replace(0, 8, "\x89PNG\r\n\x1a\n");
                  m.write_references({said_at(m.add_image(big), 1)});
                },
                104'000'000, "Local handoff supports 100 MB total, including screenshots"},
        Refusal{"LinkOutOfTheFolder",
                [](auto& m) {
                  const std::string name = m.add_png(1);
                  // The linked file has the right name and bytes and even lies in the meeting's
                  // own folder. It is refused because the link leads out of the visual-context
                  // folder.
                  fs::rename(m.folder() / name, m.meeting() / name);
                  fs::create_symlink(m.meeting() / name, m.folder() / name);
                  m.write_references({said_at(name, 1)});
                },
                0, "Screenshot context is outside this meeting"},
        Refusal{"ReferencesNotAList",
                [](auto& m) { visual_commands::fixtures::write_text(m.folder() / kReferencesFileName, R"({"a":1})"); }, 0,
                "Invalid saved screenshot references"},
        Refusal{"TooManyReferences",
                [](auto& m) { m.write_references(std::vector<VisualReference>(2001, said_at(m.add_png(1), 1))); }, 0,
                "Too many saved screenshot references"},
        Refusal{"RemovalsNotAList",
                [](auto& m) {
                  // A good reference and image are in place, so the removal list is the only thing
                  // wrong: it holds an object where a list is expected.
                  m.write_references({said_at(m.add_png(1), 1)});
                  visual_commands::fixtures::write_text(m.folder() / kRemovedImagesFileName, "{}");
                },
                0, "Invalid screenshot removals"}),
    [](const auto& info) { return info.param.name; });

TEST(ReadFileLimitedTest, ExactlyTheLimitIsReadAndOneMoreIsRefused) {
  testing::TempDir dir;
  testing::write_file(dir / "f", "12345");
  // The limit is inclusive: five bytes pass a limit of 5. A file that is too large and one that
  // cannot be read give different messages.
  EXPECT_EQ(read_file_limited(dir / "f", 5).value(), "12345");
  EXPECT_EQ(read_file_limited(dir / "f", 4).error().message, "Saved screenshot context exceeds the handoff limit");
  EXPECT_EQ(read_file_limited(dir / "missing", 4).error().message, "Could not read saved screenshot context");
  // A fifo in a screenshot's place is refused at once, not waited on for a writer.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_file_limited(dir / "fifo", 4).error().message, "Could not read saved screenshot context");
}

}  // namespace
}  // namespace quorvil::visual
