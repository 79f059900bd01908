// A finished meeting with every file a term correction reads: the transcript, the model's and
// the user's notes, the term list, a summary document, the preview, to-dos and action items.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "speaker_evidence/speaker_state.h"
#include "summary/summary_publication.h"
#include "support/meeting_fixture.h"
#include "todos/todo_item.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary_commands/term_correction.h"

namespace quorvil::vocabulary_commands::correction_fixture {

// Sets up one meeting, "m1", on disk and runs the correction pass on it. The constructor writes a
// small transcript and one note of the model's; a test then calls the add_ helpers for the further
// files it wants before run, which loads the speaker state, derives the transcript state from it
// and hands both over as one snapshot. The replacements that come back are read through paths and
// content, while files captures the disk for a comparison before and after.
class TermCorrectionMeeting : public sessions::MeetingStoreTest {
 public:
  TermCorrectionMeeting() {
    make_meeting("m1", storage::SessionState::Completed);
    // Both lines hold "Akme", but "Jon Smyth" stands in the second alone. With the note below, a
    // request about "Akme" turns that line into "Jon Smith asked about Acme pricing."
    write_realtime_transcript("m1", {line("l1", "Akme ships the release.", "Bo"),
                                     line("l2", "Jon Smyth asked about Akme pricing.", "Al")});
    write(data("m1") / "correction_notes.json",
          vocabulary::serialize_correction_notes({{"Jon Smyth", "Jon Smith", "heard wrong", {}, {}}}).value());
  }

  // Built from the speaker state on disk, so the meeting must exist first. A failed ASSERT leaves
  // this helper, not the test that called it.
  void add_summary_document(std::string_view text = "Akme ships. Jon Smyth asks about pricing.") const {
    auto state = speaker_evidence::load_speaker_state(root(), "m1");
    ASSERT_TRUE(state);
    ASSERT_TRUE(summary::create_summary_document(root(), "m1", text, {},
                                                 state->names, state->lines));
  }
  void add_todos(bool with_markdown = true) const {
    auto todo = todos::new_todo_item("t1", "Ask Akme about pricing");
    todo.created_at = "2026-03-01T11:00:00+00:00";
    write(data("m1") / "todos.json", todos::serialize_todo_list_pretty({todo}).value());
    if (with_markdown) write(folder("m1") / "todos.md", "- [ ] Ask Akme about pricing\n");
  }
  // The item leaves out fields, such as the priority, that the pass fills in when it writes the
  // list back.
  void add_action_items() const {
    write(data("m1") / "all_action_items.json", R"([{"description":"Call Akme","notes":"Akme's CEO"}])");
  }
  // The state is "refining" and the content holds the old spelling, so a pass that completes and
  // empties the preview can be told from one that corrects its text.
  void add_preview() const {
    write(data("m1") / "summary_preview.json",
          R"({"speakerRevision":0,"speakerNamesStale":false,"sessionId":"m1","attemptId":"a1","startedAtMs":1,)"
          R"("recordingStoppedAtMs":2,"state":"refining","content":"Akme","references":null})");
  }
  void add_everything() const {
    add_summary_document();
    add_todos();
    add_action_items();
    add_preview();
  }

  // Every file a stamp covers, as it is now (none when missing).
  std::map<std::string, std::optional<std::string>> files() const {
    std::map<std::string, std::optional<std::string>> out;
    for (const auto path : kStampedPaths) {
      const auto full = folder("m1") / std::string(path);
      // Missing and empty stay apart (nullopt against an empty string), so a file created empty
      // shows up in a comparison.
      out[std::string(path)] = std::filesystem::exists(full) ? std::optional(read(full)) : std::nullopt;
    }
    return out;
  }

  storage::StorageResult<std::vector<FileReplacement>> run(const std::vector<TermCorrectionRequest>& requests,
                                                           const CorrectionHooks& hooks = {}) const {
    // An error of either load is returned as it is, so a failed result need not come from the pass
    // itself; tests that care compare the error's detail.
    auto state = speaker_evidence::load_speaker_state(root(), "m1");
    if (!state) return std::unexpected(state.error());
    auto transcript = transcript_state_for(root(), "m1", *state);
    if (!transcript) return std::unexpected(transcript.error());
    return run_term_correction(root(), requests, MeetingSnapshot{*state, *transcript}, hooks);
  }

  std::vector<std::string> paths(const std::vector<FileReplacement>& replacements) const {
    std::vector<std::string> out;
    // The dereference relies on each target having a path relative to the folder of "m1". The
    // order is kept, since tests assert on it.
    for (const auto& r : replacements) out.push_back(*meeting_relative_path(folder("m1"), r.target));
    return out;
  }
  // The pointer leads into `replacements`, so that vector must outlive it; nullptr means no
  // replacement has this path.
  const std::string* content(const std::vector<FileReplacement>& replacements, std::string_view relative) const {
    for (const auto& r : replacements) {
      if (meeting_relative_path(folder("m1"), r.target) == relative) return &r.content;
    }
    return nullptr;
  }
};

inline TermCorrectionRequest akme_request() { return {"m1", "Akme", "Acme", {"Akme"}}; }

}  // namespace quorvil::vocabulary_commands::correction_fixture
