// Tying a later utterance to a saved screenshot: which lines get a reference, what it copies,
// the meeting's limit, and failures recorded without touching the files.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "visual/commit_fixture.h"
#include "visual/speech_association.h"
#include "visual/visual_references.h"

namespace quorvil::visual {
namespace {

namespace fs = std::filesystem;
using quorvil::testing::read_file;
using quorvil::testing::write_file;
using fixtures::events_named;

// The speech time is fixed at 3 and the capture and observation times default to 1 and 2, so a
// test passes its own times where it needs to tell which reference was copied.
VisualReference reference(std::string id, std::string image, std::uint64_t captured = 1, std::uint64_t observed = 2) {
  return VisualReference{.placement_start_utf16 = std::nullopt,
                         .transcript_id = std::move(id),
                         .transcript_text = "said",
                         .speech_timestamp_ms = 3,
                         .captured_at_ms = captured,
                         .observed_until_ms = observed,
                         .image_file = std::move(image)};
}

// The members are built in the order they are declared: the diagnostics mode is in place before
// the session is created, and the directory exists before the session's initializer takes a path
// inside it. Reordering them would break that.
class SpeechAssociationTest : public ::testing::Test {
 protected:
  SpeechAssociationTest() : m_mode(true) {
    m_session.full_diagnostics = true;
    fs::create_directories(m_session.visual_dir);
  }
  void store(const std::vector<VisualReference>& references) {
    // This writes the file and leaves m_session.references as it was, so whatever a test later
    // finds in the session's list was put there by the call under test.
    write_file(m_session.visual_dir / "references.json", *serialize_visual_reference(references));
  }
  // The loaded result is dereferenced unchecked, so call this where references.json is known to
  // load.
  std::vector<VisualReference> stored() { return *load_visual_references(m_session.visual_dir); }
  // The time 7000 and the text "new words" are fixed here, and the expected reference and event
  // below repeat them.
  void associate(const std::string& image, const std::string& id) {
    associate_speech_with_saved_image(m_session, image, id, 7000, "new words");
  }

  fixtures::DiagnosticsMode m_mode;
  quorvil::testing::TempDir m_dir;
  VisualContextSession m_session = new_visual_capture_session(m_dir / "visual-context");
};

TEST_F(SpeechAssociationTest, CopiesTheFirstReferenceOfTheImage) {
  // Each reference to a.png has its own pair of times, so the expected 10 and 20 can come from t1
  // alone, not from t3, t4 or the neighbouring t2.
  store({reference("t1", "a.png", 10, 20), reference("t2", "b.png"), reference("t3", "a.png", 30, 40),
         reference("t4", "a.png", 50, 60)});
  associate("a.png", "t5");
  const auto list = stored();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list.back(), (VisualReference{.placement_start_utf16 = std::nullopt,
                                          .transcript_id = "t5",
                                          .transcript_text = "new words",
                                          .speech_timestamp_ms = 7000,
                                          .captured_at_ms = 10,
                                          .observed_until_ms = 20,
                                          .image_file = "a.png"}));
  // The session's list started empty, so it must have been refilled with the four stored
  // references as well as the new one.
  EXPECT_EQ(m_session.references, list);
  const auto associated = events_named(m_session.visual_dir, "speech_associated_with_saved_image");
  ASSERT_EQ(associated.size(), 1u);
  EXPECT_EQ(associated[0]["speechTimestampMs"], 7000);
  EXPECT_EQ(associated[0]["segment"], "new words");
}

TEST_F(SpeechAssociationTest, LinesThatGetNoReference) {
  struct Case {
    const char* name;
    std::vector<VisualReference> references;
    std::string image;
    std::string id;
  };
  // In the second case t9 already refers to b.png while a.png is asked for, so a reference to a
  // different image is enough to rule the line out.
  const std::vector<Case> cases = {
      {"no references at all", {}, "a.png", "t9"},
      {"the line has a reference already", {reference("t1", "a.png"), reference("t9", "b.png")}, "a.png", "t9"},
      {"no reference names the image", {reference("t1", "a.png")}, "c.png", "t9"},
      {"2,000 references", std::vector<VisualReference>(2000, reference("t1", "a.png")), "a.png", "t9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty list stands for a missing file, not for a file holding an empty array. On the first
    // pass there is nothing to remove, which fs::remove reports without an error.
    if (c.references.empty()) {
      fs::remove(m_session.visual_dir / "references.json");
    } else {
      store(c.references);
    }
    // The diagnostics lines are counted whatever their event name, so a skip that logged anything
    // would be caught.
    const auto before = fixtures::diagnostics_lines(m_session.visual_dir).size();
    const auto text = c.references.empty() ? std::string() : read_file(m_session.visual_dir / "references.json");
    associate(c.image, c.id);
    EXPECT_EQ(c.references.empty() ? std::string() : read_file(m_session.visual_dir / "references.json"), text);
    EXPECT_EQ(fixtures::diagnostics_lines(m_session.visual_dir).size(), before);
    // The cases share one session, and a skip must not even load the stored list into it.
    EXPECT_TRUE(m_session.references.empty());
  }
  // One fewer than the limit still gets the 2,000th.
  store(std::vector<VisualReference>(1999, reference("t1", "a.png")));
  // This has to come after the loop, because a successful call fills m_session.references, which
  // the loop expects to find empty.
  associate("a.png", "t9");
  EXPECT_EQ(stored().size(), 2000u);
}

TEST_F(SpeechAssociationTest, RemovedImagesLeaveTheListOnSuccess) {
  store({reference("t1", "gone.png"), reference("t2", "a.png")});
  // The removals are a JSON array of image names. The reference t1 names gone.png and is dropped
  // while t3 is appended, so the count goes 2 - 1 + 1 = 2.
  write_file(m_session.visual_dir / "removed-images.json", R"(["gone.png"])");
  associate("a.png", "t3");
  const auto list = stored();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].transcript_id, "t2");
  EXPECT_EQ(list[1].transcript_id, "t3");
  // The association reads the removals but leaves the record of them in place.
  EXPECT_EQ(read_file(m_session.visual_dir / "removed-images.json"), R"(["gone.png"])");
}

TEST_F(SpeechAssociationTest, FailureIsRecordedInNormalModeTooAndChangesNothing) {
  for (bool full : {true, false}) {
    SCOPED_TRACE(full ? "full" : "normal");
    // Mode, directory and session are set up anew for each pass, so the failure count of the
    // normal pass is not raised by the event of the full one.
    fixtures::DiagnosticsMode mode(full);
    quorvil::testing::TempDir dir;
    m_session = new_visual_capture_session(dir.path());
    m_session.full_diagnostics = full;
    store({reference("t1", "a.png")});
    // An empty object is valid JSON but not the array of names used above, so the association
    // fails after the references were stored correctly.
    write_file(m_session.visual_dir / "removed-images.json", "{}");
    associate("a.png", "t2");
    EXPECT_EQ(stored().size(), 1u);
    const auto failed = events_named(m_session.visual_dir, "speech_association_failed");
    ASSERT_EQ(failed.size(), 1u);
    // The error text is compared under full diagnostics only; in normal mode the test settles for
    // the event being there.
    if (full) {
      EXPECT_EQ(failed[0]["error"], "Invalid screenshot removals");
    }
    // A halted session records nothing.
    m_session.halted = true;
    // The bad removals file is still in place, so without the halt this call would add a second
    // failure event.
    associate("a.png", "t3");
    EXPECT_EQ(events_named(m_session.visual_dir, "speech_association_failed").size(), 1u);
  }
}

}  // namespace
}  // namespace quorvil::visual
