// What the agent receives with the chosen screenshots: PNG previews within 1,600 pixels on the
// long edge, JPEGs as stored, numbered in the order of the references, and the section that
// names each attachment's stored file and references; a screenshot gone or changed since the
// choice stops the execution.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "visual/saved_meeting_fixture.h"
#include "visual/visual_store.h"
#include "visual_agent/execution_screenshots.h"

namespace quorvil::visual_agent {
namespace {

namespace fs = std::filesystem;
using visual::fixtures::said_at;
using visual_commands::fixtures::data_url_size;
using visual_commands::fixtures::png_of;

constexpr std::string_view kPrompt = "Do the task.\n";

// The references list at the end of the section, read back.
nlohmann::json listed_in(const std::string& text) {
  // The last line that opens with a bracket is taken as the list, so brackets earlier in the
  // prompt or the section do not matter. With no newline after the list, find gives npos and
  // substr simply runs to the end of the text.
  const auto start = text.rfind("\n[");
  return nlohmann::json::parse(text.substr(start + 1, text.find('\n', start + 1) - start - 1));
}

// Both the meeting and the fixed prompt are supplied here, so a test states only which image names
// are selected. The names arrive as a set, in name order and without duplicates, which lets the
// tests show that the numbering comes from the references instead.
class ExecutionScreenshotsTest : public ::testing::Test {
 protected:
  core::Result<ExecutionScreenshotSection> build(const std::set<std::string>& selected) {
    return build_execution_screenshot_section(m.meeting(), std::string(kPrompt), selected);
  }
  visual::fixtures::SavedMeeting m;
};

TEST_F(ExecutionScreenshotsTest, NothingChosenIsThePromptAloneWithoutTheStorageLock) {
  // The guard lives until the end of the test, so build runs while the storage lock is already
  // taken. The empty selection has to be answered before anything reaches for that lock.
  core::PoisonableMutex::Guard held(visual::visual_storage_lock());
  const auto section = build({});
  ASSERT_TRUE(section);
  EXPECT_EQ(section->text, kPrompt);
  EXPECT_TRUE(section->attachments.empty());
}

TEST_F(ExecutionScreenshotsTest, PreviewsAndTheSectionFollowTheReferences) {
  // Only the wide image is over the 1,600 limit: 3200 by 1000 is halved to 1600 by 500, while 1200
  // by 800 keeps its size.
  const std::string wide = m.add_image(png_of(3200, 1000, 7)), small = m.add_image(png_of(1200, 800, 8));
  // Just the opening bytes are those of a JPEG and the rest is plain text, so the image could not
  // be decoded and encoded again. The space after \xE0 also matters: without it the "a" would be
  // read as part of the hex escape.
  const std::string jpeg_bytes = "\xFF\xD8\xFF\xE0 a stored jpeg";
  const std::string jpeg = m.add_image(jpeg_bytes, "jpg");
  auto placed = said_at(small, 300, "this row");
  // Only this reference gets a placement, so the listing can be checked both with the field and
  // without it.
  placed.placement_start_utf16 = 5;
  // The order is jpeg, small, wide, then jpeg once more. First appearances give the numbers 001,
  // 002 and 003, and the repeated jpeg adds a second reference to 001 instead of a fourth
  // attachment.
  m.write_references({said_at(jpeg, 100, "first"), placed, said_at(wide, 500, "bigger"), said_at(jpeg, 600, "again")});

  const auto section = build({wide, small, jpeg});
  ASSERT_TRUE(section) << section.error().message;
  ASSERT_EQ(section->attachments.size(), 3u);
  const auto& a = section->attachments;
  EXPECT_EQ(a[0].mime, "image/jpeg");
  // The whole URL is compared with one built from the stored bytes, so a single changed byte in
  // the JPEG would fail here.
  EXPECT_EQ(a[0].url, core::base64_data_url("image/jpeg", std::vector<std::uint8_t>(jpeg_bytes.begin(), jpeg_bytes.end())));
  EXPECT_EQ(a[0].filename, "screenshots/screenshot-001.jpg");
  EXPECT_EQ(a[1].filename, "screenshots/screenshot-002.png");
  EXPECT_EQ(data_url_size(a[1].url), (std::pair<std::uint32_t, std::uint32_t>{1200, 800}));
  EXPECT_EQ(data_url_size(a[2].url), (std::pair<std::uint32_t, std::uint32_t>{1600, 500}));

  // The prompt's own newline is kept before the two that open the section, so three newlines stand
  // between the task and the heading.
  EXPECT_TRUE(section->text.starts_with(std::string(kPrompt) + "\n\n## Selected meeting screenshot context\n"));
  const auto listed = listed_in(section->text);
  const std::string stored = (m.meeting() / "data" / "visual-context").string() + "/";
  EXPECT_EQ(listed[0]["attachment"], "screenshots/screenshot-001.jpg");
  EXPECT_EQ(listed[0]["originalPath"], stored + jpeg);
  EXPECT_EQ(listed[0]["references"].size(), 2u);
  // Comparing the dumped text fixes the complete set of fields, not just their values. The JSON
  // library sorts object keys by name, so the text does not depend on the order in which the
  // fields were set.
  EXPECT_EQ(listed[1]["references"][0].dump(),
            R"({"capturedAtMs":300,"observedUntilMs":300,"placementStartUtf16":5,"speechTimestampMs":300,)"
            R"("transcriptId":"l1","transcriptText":"this row"})");
  // A reference without a placement leaves the key out altogether; it is not written as null.
  EXPECT_FALSE(listed[2]["references"][0].contains("placementStartUtf16"));
}

// One way for the build to fail: arrange prepares a fresh meeting and returns the names to select,
// and error is the complete message expected.
struct Stop {
  std::string name;
  std::function<std::set<std::string>(visual::fixtures::SavedMeeting&)> arrange;
  std::string error;
};

class ExecutionScreenshotStopTest : public ::testing::TestWithParam<Stop> {};

TEST_P(ExecutionScreenshotStopTest, TheExecutionStopsWithItsReason) {
  visual::fixtures::SavedMeeting m;
  const auto selected = GetParam().arrange(m);
  const auto section = build_execution_screenshot_section(m.meeting(), std::string(kPrompt), selected);
  ASSERT_FALSE(section);
  EXPECT_EQ(section.error().message, GetParam().error);
}

// The references still list both images and the selection still names both; only the removed list
// tells that b is gone. One such name stops the whole build, so a is not sent alone.
std::set<std::string> one_removed_after_the_choice(visual::fixtures::SavedMeeting& m) {
  const std::string a = m.add_png(1), b = m.add_png(2);
  m.write_references({said_at(a, 1), said_at(b, 2)});
  m.write_removed({b});
  return {a, b};
}

std::set<std::string> one_deleted(visual::fixtures::SavedMeeting& m) {
  const std::string a = m.add_png(1);
  m.write_references({said_at(a, 1)});
  // The reference stays in place while its file disappears, which ends with the same message as a
  // removed screenshot.
  fs::remove(m.folder() / a);
  return {a};
}

std::set<std::string> one_changed(visual::fixtures::SavedMeeting& m) {
  const std::string a = m.add_png(1);
  m.write_references({said_at(a, 1)});
  // The replacement is a PNG as well and sits under the old name, so neither a missing file nor an
  // undecodable one explains the stop: only the content differs.
  visual_commands::fixtures::write_text(m.folder() / a, png_of(4, 4, 3));
  return {a};
}

// Eleven characters give eleven distinct names, one over the limit. None of them is stored or
// referenced in the meeting, so the expected message also shows that the count is checked before
// the names are looked up.
std::set<std::string> eleven(visual::fixtures::SavedMeeting&) {
  std::set<std::string> names;
  for (char c : std::string("0123456789a")) names.insert(std::string(64, c) + ".png");
  return names;
}

// Ten stored JPEGs of 2.1 MB: 21 MB of attachments.
std::set<std::string> over_twenty_megabytes(visual::fixtures::SavedMeeting& m) {
  std::vector<visual::VisualReference> references;
  std::set<std::string> names;
  // Ten names are just within the image limit, so the size has to be what stops the build: 10
  // times 2,100,000 is 21,000,000 bytes. The fill byte changes with c to make every file's content
  // different.
  for (char c = 0; c < 10; ++c) {
    std::string bytes(2'100'000, c);
    // The first three bytes are overwritten with the JPEG signature; the length stays at
    // 2,100,000.
    bytes.replace(0, 3, "\xFF\xD8\xFF");
    const std::string name = m.add_image(bytes, "jpg");
    names.insert(name);
    references.push_back(said_at(name, 1));
  }
  m.write_references(references);
  return names;
}

std::set<std::string> png_over_the_decoder_limit(visual::fixtures::SavedMeeting& m) {
  // At 1400 pixels the long edge is below the 1,600 of a preview, so this image would need no
  // scaling down. It is refused all the same.
  const std::string a = m.add_image(png_of(1400, 1400, 0, true));
  m.write_references({said_at(a, 1)});
  return {a};
}

// The last argument turns each Stop's name into the test's suffix. GoogleTest needs these names to
// be unique and without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecutionScreenshotStopTest,
    ::testing::Values(
        Stop{"RemovedAfterTheChoice", one_removed_after_the_choice,
             "Selected screenshots changed or became unavailable; retry execution"},
        Stop{"Deleted", one_deleted, "Selected screenshots changed or became unavailable; retry execution"},
        Stop{"Changed", one_changed, "Saved screenshot content no longer matches its reference"},
        Stop{"ElevenNames", eleven, "Screenshot selection exceeds the 10-image limit"},
        Stop{"OverTwentyMegabytes", over_twenty_megabytes, "Selected screenshot previews exceed 20 MB"},
        Stop{"PngOverTheDecoderLimit", png_over_the_decoder_limit, "Screenshot exceeds limit"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvil::visual_agent
