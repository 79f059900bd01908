// A meeting's summary regenerated and its note edited over and over by a child process killed
// at random points: after each restart the summary files all come from one publication and
// no change the child was told was saved is missing. QUORVIL_SUMMARY_FILES_KILLS sets the
// number of kills (20 by default; tests/tools/summary-files-kill-loop runs 200).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <regex>

#include "sessions/session_notes.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/interrupted_recording.h"
#include "summary/meeting_notes.h"
#include "summary/summary_citations.h"
#include "summary/summary_document_loader.h"
#include "support/child_output.h"
#include "support/meeting_fixture.h"
#include "support/speaker_names_meeting.h"
#include "workstream/speaker_summary_regeneration.h"

namespace quorvil::speaker_commands {
namespace summary_files_kill_test {

namespace fs = std::filesystem;

// Step `generation` of the child: an odd one edits the note to "Edit <generation>", an even
// one commits a regenerated summary "Plan <generation>".
storage::StorageStatus change_summary(const storage::StorageRoot& root, std::uint64_t generation) {
  const std::string number = std::to_string(generation);
  return speaker_evidence::with_consistent_speaker_state(
      root, "m1", [&](const speaker_evidence::SpeakerState& state, const storage::StorageRoot& pinned) -> storage::StorageStatus {
        if (generation % 2) {
          if (!state.notes || state.notes->empty()) return std::unexpected(storage::SessionStorageError::json("no note"));
          auto notes = *state.notes;
          notes.front().content = "Edit " + number;
          notes.front().is_edited = true;
          auto published = sessions::publish_meeting_notes(pinned, "m1", notes, state);
          if (!published) return std::unexpected(published.error());
          return {};
        }
        const std::vector<summary::SummaryCitationItem> citations = {
            {"Plan " + number + " was agreed.", {"l1"}, {}, false, std::nullopt}};
        auto note = workstream::publish_regenerated_summary(pinned, "m1", state, "## Decisions\n- Plan " + number + ".\n",
                                                            citations, std::nullopt);
        if (!note) return std::unexpected(note.error());
        return {};
      });
}

class SummaryFilesKillTest : public sessions::MeetingStoreTest {
 public:
  SummaryFilesKillTest() {
    EXPECT_TRUE(testing::seed_speaker_meeting(root(), "m1"));
    void* shared = ::mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(shared, MAP_FAILED);
    m_answered = new (shared) std::atomic<std::uint64_t>(0);
  }
  ~SummaryFilesKillTest() override { ::munmap(m_answered, sizeof *m_answered); }

  // The last generation the child was answered saved, in memory shared with it.
  std::uint64_t answered() const { return m_answered->load(); }

  [[noreturn]] void changer_loop(std::uint64_t first, int progress_fd) {
    for (std::uint64_t generation = first;; ++generation) {
      const char mark = '+';
      if (!change_summary(root(), generation)) ::_exit(3);
      m_answered->store(generation);
      if (::write(progress_fd, &mark, 1) != 1) ::_exit(4);
    }
  }

  // The start-up pass, as after a restart; answers whether a kill left a publication staged.
  bool restart() {
    bool staged = false;
    const auto staged_names = [&](bool expect_none) {
      for (const auto& folder_path : {folder("m1"), data("m1")}) {
        for (const auto& entry : fs::directory_iterator(folder_path)) {
          const std::string name = entry.path().filename().string();
          if (name.starts_with(".publication-")) staged = true;
          if (expect_none) {
            EXPECT_FALSE(name.starts_with(".")) << entry.path();
          }
        }
      }
    };
    staged_names(false);
    auto recovered = storage::recover_interrupted_recordings(root(), fs::file_time_type::clock::now());
    EXPECT_TRUE(recovered && recovered->failed == 0);
    staged_names(true);
    return staged;
  }

  // The generation the stored files hold, after checking that they agree.
  std::uint64_t stored_generation(int round) {
    const std::string markdown = read(folder("m1") / "summary.md");
    auto notes = summary::load_meeting_notes(root(), "m1");
    auto citations = summary::load_summary_citations(root(), "m1");
    auto document = summary::load_summary_document(root(), "m1");
    EXPECT_TRUE(notes && *notes && citations && document && *document) << "round " << round;
    if (!notes || !*notes || !citations || !document || !*document) return 0;
    const summary::Document& doc = **document;
    std::string joined;
    std::vector<summary::MeetingNote> document_notes;
    for (const auto& note : **notes) joined += (joined.empty() ? "" : "\n\n") + note.content;
    for (const auto& bound : doc.notes) document_notes.push_back(bound.note);
    EXPECT_EQ(markdown, joined) << "round " << round;
    EXPECT_EQ(doc.projected, markdown) << "round " << round;
    EXPECT_EQ(document_notes, **notes) << "round " << round;
    EXPECT_EQ(doc.citations.size(), citations->size()) << "round " << round;
    for (std::size_t i = 0; i < doc.citations.size() && i < citations->size(); ++i) {
      EXPECT_EQ(doc.citations[i].citation.bullet_text, (*citations)[i].bullet_text) << "round " << round;
    }
    EXPECT_EQ(read(data("m1") / "summary_speaker_revision.json"), std::to_string(doc.source_speaker_revision));
    std::smatch number;
    EXPECT_TRUE(std::regex_search(markdown, number, std::regex("(Plan|Edit) ([0-9]+)"))) << markdown;
    return number.empty() ? 0 : std::stoull(number[2].str());
  }

 private:
  std::atomic<std::uint64_t>* m_answered = nullptr;
};

TEST_F(SummaryFilesKillTest, AfterEveryKillTheSummaryFilesAgreeAndKeepEveryAnsweredChange) {
  const int kills = testing::kill_count("QUORVIL_SUMMARY_FILES_KILLS", 20);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 20000);
  int cut_short = 0;
  std::uint64_t next = 1;

  // A kill between two changes leaves nothing to complete: the loop goes on past `kills` until
  // one has landed inside a publication.
  int round = 0;
  for (; round < kills || (cut_short == 0 && round < 20 * kills); ++round) {
    const std::uint64_t first = next;
    ASSERT_TRUE(testing::kill_forked_after_steps(1, [&](int fd) { changer_loop(first, fd); },
                                                 std::chrono::microseconds(delay_us(random))))
        << "the child never finished a change (round " << round << ")";
    if (restart()) ++cut_short;
    const std::uint64_t stored = stored_generation(round);
    ASSERT_FALSE(HasFailure()) << "round " << round;
    // The stored change is the last one answered, or the one after it the kill cut short.
    ASSERT_GE(stored, answered()) << "round " << round;
    ASSERT_LE(stored, answered() + 1) << "round " << round;
    next = stored + 1;
  }
  std::printf("[summary-files-kill] %d kills, %d inside a publication\n", round, cut_short);
  EXPECT_GT(cut_short, 0);
}

}  // namespace summary_files_kill_test
}  // namespace quorvil::speaker_commands
