// Committing a decision's answer: what a kept screenshot leaves in the folder and the session,
// which answers keep nothing, and each failure with its text and the index files untouched.
#include <gtest/gtest.h>

#include <filesystem>

#include "sealed_case/whole_monitor_case.h"
#include "storage/file_system_seam.h"
#include "support/case_records.h"
#include "support/temp_dir.h"
#include "visual/commit_fixture.h"
#include "visual/decision_commit.h"
#include "visual/frame_preview.h"
#include "visual/visual_references.h"

namespace quorvil::visual {
namespace {

namespace fs = std::filesystem;
using quorvil::testing::read_file;
using quorvil::testing::write_file;
using fixtures::answer;
using fixtures::events_named;
using fixtures::frame_of;
using fixtures::image_name;
using fixtures::pending_request;
using fixtures::plain_png;

// Each test makes a request pending with pending_request, commits it with a chosen answer, then
// checks the folder, the session fields and the diagnostic events against each other. The session
// lives through the whole test, so images, references and events from one commit are still there
// for the next.
class DecisionCommitTest : public ::testing::Test {
 protected:
  // The session starts with an empty path and gets its folder here, inside the temporary
  // directory. The folder itself is not created, so a test that writes files into it before the
  // first commit has to create it.
  DecisionCommitTest() : m_mode(true) {
    m_session.visual_dir = m_dir / "visual-context";
    m_session.full_diagnostics = true;
    m_session.options = commands::DecisionOptions{};
  }
  // The load result is dereferenced unchecked, so call this where the references on disk are
  // expected to parse.
  std::vector<VisualReference> stored() { return *load_visual_references(m_session.visual_dir); }
  // Consumes the request. The caller must have made it pending in m_session first, or the commit
  // returns an empty list.
  core::Result<std::vector<VisualReference>> commit(PreparedDecision request, const DecisionOutcome& outcome) {
    return commit_visual_reference(m_session, std::move(request), outcome);
  }

  // Members are built in this order and destroyed in reverse, so the temporary directory outlives
  // the session that points into it.
  fixtures::DiagnosticsMode m_mode;
  quorvil::testing::TempDir m_dir;
  VisualContextSession m_session = new_visual_capture_session({});
};

TEST_F(DecisionCommitTest, KeptScreenshotIsNamedByItsDigestAndReferenced) {
  const auto png = plain_png(64, 36, 90);
  // An older context is planted so that the checks below prove it is replaced, not merely filled
  // in when absent.
  m_session.capture_context = SpeechCaptureContext{.recorded_at_ms = 1, .text = "old"};
  // 0.65 is the lowest score that keeps a speech request's frame. The frame was seen from 1000 to
  // 2000 ms, while pending_request sets the speech time to 9000, so a mix-up of the three times
  // would show.
  auto saved = commit(pending_request(m_session, "t1", {frame_of(png, 1000, 2000)}), answer(0.65));
  ASSERT_TRUE(saved) << saved.error().message;
  ASSERT_EQ(saved->size(), 1u);
  // The name is the SHA-256 of the PNG bytes plus ".png", so equal bytes give the same file name
  // in any session.
  const std::string name = image_name(png);
  // The whole record is compared: its text comes from the request's segment, and the placement
  // stays unset at this stage.
  EXPECT_EQ((*saved)[0], (VisualReference{.placement_start_utf16 = std::nullopt,
                                          .transcript_id = "t1",
                                          .transcript_text = "about t1",
                                          .speech_timestamp_ms = 9000,
                                          .captured_at_ms = 1000,
                                          .observed_until_ms = 2000,
                                          .image_file = name}));
  // The PNG must reach the disk byte for byte, since its name is the digest of those bytes.
  EXPECT_EQ(read_file(m_session.visual_dir / name), std::string(png.begin(), png.end()));
  EXPECT_EQ(stored(), *saved);
  // A commit with no removals to record must not create the removals file.
  EXPECT_FALSE(fs::exists(m_session.visual_dir / "removed-images.json"));
  EXPECT_EQ(m_session.references, *saved);
  EXPECT_TRUE(m_session.saved_image_files.contains(name));
  EXPECT_EQ(m_session.saved_bytes, png.size());
  ASSERT_EQ(m_session.cached_images.size(), 1u);
  EXPECT_EQ(m_session.cached_images[0].image_file, name);
  // The kept image becomes the baseline for later captures, in the form saved_image_signature
  // gives.
  EXPECT_EQ(m_session.capture_baseline, *saved_image_signature(png));
  EXPECT_EQ(m_session.capture_context->text, "about t1");
  EXPECT_EQ(m_session.capture_context->recorded_at_ms, 9000u);
  // Both marks that pending_request left, the pending entry and the reserved image key, must be
  // released, and the transcript is recorded as completed.
  EXPECT_TRUE(m_session.pending_decisions.empty());
  EXPECT_TRUE(m_session.reserved_image_keys.empty());
  EXPECT_TRUE(m_session.completed_transcripts.contains("t1"));
  const auto completed = events_named(m_session.visual_dir, "retention_completed");
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0]["success"], true);
  EXPECT_EQ(completed[0]["stage"], "retention");
  EXPECT_EQ(completed[0]["savedReferenceCount"], 1);
  EXPECT_EQ(completed[0]["savedImageCount"], 1);
  EXPECT_EQ(completed[0]["error"], nullptr);
  // A second commit of the same line finds it no longer pending.
  auto again = commit(PreparedDecision{.transcript_id = "t1", .run_id = m_session.run_id}, answer(1));
  // This is a success with an empty list, not an error: the first commit took "t1" out of
  // pending_decisions, so even a score of 1 keeps nothing.
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

TEST_F(DecisionCommitTest, AWholeMonitorRecordCollectsTheCommittedImages) {
  quorvil::testing::EmptyCaseRecords records;
  // The case must be installed before the commit, because the commit is what adds image names to
  // it.
  ASSERT_TRUE(sealed_case::install_whole_monitor_case(sealed_case::new_whole_monitor_case("/root", 1, false, false)));
  const auto png = plain_png(64, 36, 91);
  ASSERT_TRUE(commit(pending_request(m_session, "t1", {frame_of(png, 1000, 2000)}), answer(0.65)));
  // Comparing the full set also proves that no other file name, such as an index file's, was
  // collected.
  EXPECT_EQ(sealed_case::saved_image_set_copy(), (std::set<std::string>{image_name(png)}));
}

// Both thresholds are inclusive: 0.65 for speech and 0.85 for visual requests. An answer below
// them is still a successful commit that returns an empty list.
TEST_F(DecisionCommitTest, AnswersThatKeepNothing) {
  struct Case {
    const char* name;
    double visual_reference;
    bool visual_mode;
    bool keeps;
  };
  // Each threshold is tried at its value and just under it. NaN compares false with any number, so
  // it can't reach a threshold and keeps nothing.
  const std::vector<Case> cases = {
      {"speech at 0.65", 0.65, false, true},
      {"speech just below", 0.6499, false, false},
      {"visual at 0.8499", 0.8499, true, false},
      {"visual at 0.85", 0.85, true, true},
      {"not a number", std::nan(""), false, false},
  };
  // Every row gets its own grey, 50, 90, 130, 170 and 210, so that no frame is dropped as a
  // duplicate of one kept earlier. A sixth row would give 250 and a seventh would wrap around.
  std::uint8_t shade = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = pending_request(m_session, c.name, {frame_of(plain_png(8, 8, shade += 40), 1, 1)}, c.visual_mode);
    // Raised for the visual rows so that the check after the commit shows the flag being cleared,
    // whether the frame was kept or not.
    m_session.visual_decision_pending = c.visual_mode;
    auto saved = commit(std::move(request), answer(c.visual_reference));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), c.keeps ? 1u : 0u);
    EXPECT_FALSE(m_session.visual_decision_pending);
    // A rejected answer completes its transcript too.
    EXPECT_TRUE(m_session.completed_transcripts.contains(c.name));
  }
  const auto decisions = events_named(m_session.visual_dir, "decision");
  ASSERT_EQ(decisions.size(), cases.size());
  // The last row is the NaN one, and its score appears in the log as null.
  EXPECT_EQ(decisions.back()["visualReference"], nullptr);
  // Index 2 is the first visual row, so its event must carry the visual threshold and not 0.65.
  EXPECT_EQ(decisions[2]["acceptanceThreshold"], 0.85);

  // A pause in between makes the answer stale: only "result_discarded" is written.
  auto request = pending_request(m_session, "stale", {frame_of(plain_png(8, 8, 1), 1, 1)});
  // The pause raises the session's generation from 0 to 1, while the request made before it still
  // carries 0. That mismatch is what makes the answer stale.
  pause_visual_frame_buffer(m_session);
  // Counted after the pause, so that a line the pause itself may write is not taken for one of the
  // commit's.
  const auto before = fixtures::diagnostics_lines(m_session.visual_dir).size();
  auto stale = save_visual_reference(m_session, std::move(request), answer(1));
  ASSERT_TRUE(stale);
  EXPECT_TRUE(stale->empty());
  const auto lines = fixtures::diagnostics_lines(m_session.visual_dir);
  ASSERT_EQ(lines.size(), before + 1);
  EXPECT_EQ(lines.back().event, "result_discarded");
  EXPECT_EQ(lines.back().details["requestGeneration"], 0);
  EXPECT_EQ(lines.back().details["currentGeneration"], 1);
  // Unlike a rejected answer, a discarded one does not complete its transcript.
  EXPECT_FALSE(m_session.completed_transcripts.contains("stale"));

  // A failed decision passes its message on and clears the visual gate's baseline.
  m_session.visual_baseline = Preview(6912, 1);
  // Made after the pause, so it carries the current generation and its failure is handled instead
  // of being discarded as stale.
  auto failed_request = pending_request(m_session, "failed", {}, true);
  auto failed = commit(std::move(failed_request), core::fail("model unavailable"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "model unavailable");
  EXPECT_FALSE(m_session.visual_baseline);
  const auto completed = events_named(m_session.visual_dir, "retention_completed");
  // The stage tells where it went wrong: "decision" when the answer itself failed, "retention"
  // once saving was reached.
  EXPECT_EQ(completed.back()["stage"], "decision");
  EXPECT_EQ(completed.back()["error"], "model unavailable");
  // Null, not 0: saving never began, so there is no count to give.
  EXPECT_EQ(completed.back()["savedReferenceCount"], nullptr);
}

TEST_F(DecisionCommitTest, RemovalsAndDuplicates) {
  const auto slide = plain_png(40, 30, 50);
  const std::string slide_name = image_name(slide);
  ASSERT_TRUE(commit(pending_request(m_session, "t1", {frame_of(slide, 100, 200)}), answer(1)));

  // The same slide a little later for another line: no new file, the old capture times.
  auto nearly = fixtures::png_of(40, 30, [](std::uint32_t x, std::uint32_t y) {
    // One corner pixel differs, with green at 90 instead of 50. The digest and file name therefore
    // change, but the picture still has to count as the same slide.
    return std::array<std::uint8_t, 3>{50, static_cast<std::uint8_t>(x == 0 && y == 0 ? 90 : 50), 50};
  });
  // The speech line is still tied to a picture: its new reference points to the first file and
  // takes that file's times, 100 and 200, not its own 500 and 600.
  auto tied = commit(pending_request(m_session, "t2", {frame_of(nearly, 500, 600, 2)}), answer(1));
  ASSERT_TRUE(tied);
  ASSERT_EQ(tied->size(), 1u);
  EXPECT_EQ((*tied)[0].image_file, slide_name);
  EXPECT_EQ((*tied)[0].captured_at_ms, 100u);
  EXPECT_EQ((*tied)[0].observed_until_ms, 200u);
  EXPECT_EQ((*tied)[0].transcript_id, "t2");
  EXPECT_FALSE(fs::exists(m_session.visual_dir / image_name(nearly)));
  auto skipped = events_named(m_session.visual_dir, "retention_skipped");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0]["reason"], "image_duplicate");
  // The skip event says that the reference was made although no image was written, which sets it
  // apart from a skip that leaves nothing.
  EXPECT_EQ(skipped[0]["speechAssociationPreserved"], true);
  EXPECT_EQ(skipped[0]["regions"]["duplicate"], true);

  // A visual request's duplicate ties nothing.
  auto visual = commit(pending_request(m_session, "v1", {frame_of(nearly, 700, 800, 3)}, true), answer(1));
  ASSERT_TRUE(visual);
  EXPECT_TRUE(visual->empty());
  // Still the two references of t1 and t2; the visual request added none.
  EXPECT_EQ(stored().size(), 2u);

  // The user removes the slide: its references go and it is not kept again.
  write_file(m_session.visual_dir / "removed-images.json", "[\"" + slide_name + "\"]");
  // With the cache and the set of saved names emptied, the slide can't be recognised as a
  // duplicate, so the refusal has to come from the removals file.
  m_session.cached_images.clear();
  m_session.saved_image_files.clear();
  auto refused = commit(pending_request(m_session, "t3", {frame_of(slide, 900, 900)}), answer(1));
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->empty());
  // A commit that keeps nothing still prunes: the references of t1 and t2 to the removed slide are
  // gone from disk.
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(events_named(m_session.visual_dir, "retention_skipped").back()["reason"], "image_removed");

  // Taken by hand, the same image is written again and leaves the removed set.
  fs::remove(m_session.visual_dir / slide_name);
  // The session claims to have the file although it was just deleted. The manual capture must
  // write it again regardless of this entry.
  m_session.saved_image_files.insert(slide_name);
  auto manual = pending_request(m_session, "manual:1", {frame_of(slide, 950, 950)});
  manual.manual_capture = true;
  auto taken = commit(std::move(manual), answer(1));
  ASSERT_TRUE(taken) << taken.error().message;
  EXPECT_EQ(taken->size(), 1u);
  EXPECT_TRUE(fs::exists(m_session.visual_dir / slide_name));
  // The file remains as an empty list once its last name is taken out; it is not deleted.
  EXPECT_EQ(read_file(m_session.visual_dir / "removed-images.json"), "[]");
}

TEST_F(DecisionCommitTest, AnswerWithoutFramesRewritesTheReferences) {
  // No commit has run yet, so the folder has to be made before the index files can be written.
  fs::create_directories(m_session.visual_dir);
  write_file(m_session.visual_dir / "references.json",
             *serialize_visual_reference({VisualReference{.transcript_id = "a", .image_file = "gone.png"},
                                          VisualReference{.transcript_id = "b", .image_file = "kept.png"}}));
  write_file(m_session.visual_dir / "removed-images.json", R"(["gone.png"])");
  // A recognisable baseline, to show below that a commit without an image leaves it alone.
  m_session.capture_baseline = Preview(6912, 3);
  auto saved = commit(pending_request(m_session, "t1", {}), answer(1));
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->empty());
  // The reference to "gone.png" is dropped because the removals file names it, while "kept.png"
  // stays, so pruning does not depend on having a frame to save.
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0].image_file, "kept.png");
  EXPECT_EQ(m_session.capture_baseline, Preview(6912, 3));
  EXPECT_FALSE(m_session.capture_context);
}

// A disk that refuses to rename one file name into place.
class RefusedRename : public storage::FileSystemSeam {
 public:
  explicit RefusedRename(std::string name) : m_name(std::move(name)) {}
  // Compares the last path component of the destination, so the rule holds in any folder. With
  // "references.json" as the name, a rename to an image's name goes through to the real file
  // system.
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    // The rename is not attempted, so a file already at the destination keeps its content.
    if (to.filename() == m_name) return std::make_error_code(std::errc::no_space_on_device);
    return FileSystemSeam::rename(from, to);
  }

 private:
  std::string m_name;
};

TEST_F(DecisionCommitTest, FailuresLeaveTheIndexFilesAsTheyWere) {
  const auto png = plain_png(16, 9, 1);
  struct Case {
    const char* name;
    std::function<void(VisualContextSession&)> arrange;
    std::vector<std::uint8_t> frame;
    const char* error;
  };
  const std::string previous = *serialize_visual_reference({VisualReference{.transcript_id = "a", .image_file = "x.png"}});
  // Each limit is set up so that one more item crosses it. For 128 MiB, saved_bytes is the limit
  // minus the PNG's size plus 1, so adding the PNG lands one byte over.
  const std::vector<Case> cases = {
      {"references unreadable",
       [](VisualContextSession& s) { write_file(s.visual_dir / "references.json", "{"); }, png,
       "Invalid screen-context references"},
      {"removals unreadable",
       [](VisualContextSession& s) { write_file(s.visual_dir / "removed-images.json", "[1]"); }, png,
       "Invalid screenshot removals"},
      {"not PNG or JPEG", [](VisualContextSession&) {}, {'G', 'I', 'F', '8'}, "Screenshot must be PNG or JPEG"},
      {"500 images", [](VisualContextSession& s) {
         // The names are placeholders without files: the image limit is reached through the
         // session's set, not by counting the folder.
         for (int i = 0; i < 500; ++i) s.saved_image_files.insert(std::to_string(i));
       }, png, "Visual-context storage limit reached"},
      {"128 MiB", [&](VisualContextSession& s) { s.saved_bytes = 134'217'728 - png.size() + 1; }, png,
       "Visual-context storage limit reached"},
      {"2,000 references", [](VisualContextSession& s) {
         // The file holds exactly 2,000 references, so the new one would be the 2,001st.
         std::vector<VisualReference> many(2000, VisualReference{.transcript_id = "a", .image_file = "x.png"});
         write_file(s.visual_dir / "references.json", *serialize_visual_reference(many));
       }, png, "Visual-context reference limit reached"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder and session per row keep one row's limits and broken files out of the next.
    quorvil::testing::TempDir dir;
    m_session = new_visual_capture_session(dir / "visual-context");
    m_session.options = commands::DecisionOptions{};
    fs::create_directories(m_session.visual_dir);
    write_file(m_session.visual_dir / "references.json", previous);
    c.arrange(m_session);
    // Read after the row's setup, which may have replaced the file. In the first row the text to
    // preserve is the broken "{" itself.
    const std::string references = read_file(m_session.visual_dir / "references.json");
    auto saved = commit(pending_request(m_session, "t1", {frame_of(c.frame, 1, 1)}), answer(1));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, c.error);
    EXPECT_EQ(read_file(m_session.visual_dir / "references.json"), references);
    EXPECT_FALSE(m_session.capture_context);
  }

  // The 501st image ends the whole commit: the frame written before it keeps no reference.
  {
    quorvil::testing::TempDir two;
    m_session = new_visual_capture_session(two / "visual-context");
    fs::create_directories(m_session.visual_dir);
    write_file(m_session.visual_dir / "references.json", previous);
    // 499 names leave room for one image: the first frame becomes the 500th and the second goes
    // over the limit.
    for (int i = 0; i < 499; ++i) m_session.saved_image_files.insert(std::to_string(i));
    const auto second = plain_png(16, 9, 2);
    auto saved = commit(pending_request(m_session, "t1", {frame_of(png, 1, 1), frame_of(second, 2, 2, 2)}), answer(1));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "Visual-context storage limit reached");
    EXPECT_EQ(read_file(m_session.visual_dir / "references.json"), previous);
    EXPECT_TRUE(fs::exists(m_session.visual_dir / image_name(png)));
    // The session's set stays at 499 although the first frame's file exists, because a failed
    // commit does not add its images to the session.
    EXPECT_EQ(m_session.saved_image_files.size(), 499u);
  }

  // A write that fails: the image stands (its name may be an earlier session's) while the
  // index keeps its old text.
  quorvil::testing::TempDir dir;
  m_session = new_visual_capture_session(dir / "visual-context");
  fs::create_directories(m_session.visual_dir);
  write_file(m_session.visual_dir / "references.json", previous);
  // Declared before the scoped seam that refers to it, so it is destroyed after the seam. The
  // previous index is written earlier, before renames to that name are refused.
  RefusedRename disk("references.json");
  storage::ScopedFileSystemSeam seam(disk);
  auto saved = commit(pending_request(m_session, "t1", {frame_of(png, 1, 1)}), answer(1));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "Could not save visual-context file");
  EXPECT_EQ(read_file(m_session.visual_dir / "references.json"), previous);
  EXPECT_TRUE(fs::exists(m_session.visual_dir / image_name(png)));
  // As with the image limit, the written file is not counted in the session when the commit fails.
  EXPECT_TRUE(m_session.saved_image_files.empty());

  // A file where the folder should be.
  write_file(dir / "file", "x");
  // The parent is a regular file, so nothing below it can be opened or created. Reading the
  // removals is the step whose failure is reported.
  m_session = new_visual_capture_session(dir / "file" / "visual-context");
  auto unmade = commit(pending_request(m_session, "t1", {frame_of(png, 1, 1)}), answer(1));
  ASSERT_FALSE(unmade);
  EXPECT_EQ(unmade.error().message, "Could not read screenshot removals");
}

}  // namespace
}  // namespace quorvil::visual
