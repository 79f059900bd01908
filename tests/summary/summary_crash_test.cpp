// A process publishing summaries in a loop, killed at random points: every summary file
// always parses, and the loader answers a document that agrees with the files or none,
// never an error. QUORVIL_SUMMARY_CRASH_KILLS sets the number of kills (a few hundred for a
// thorough run; the default keeps the suite quick).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "core/json_tree.h"
#include "storage/speaker_names.h"
#include "summary/meeting_notes.h"
#include "summary/reference_tags.h"
#include "summary/summary_document_loader.h"
#include "summary/summary_publication.h"
#include "support/meeting_fixture.h"

namespace quorvil::summary {
namespace {

namespace fs = std::filesystem;
using storage::TranscriptLine;

// The transcript line, the tag in the text and the name assignment all use this one identity, so
// each publication refers to the same speaker under a new name.
const SpeakerIdentity kCrashSpeaker{"a1", "speaker_1"};

// An unset variable, text that does not begin with a number, zero and a negative number all lead
// to the default of 30.
int kill_count() {
  const char* text = std::getenv("QUORVIL_SUMMARY_CRASH_KILLS");
  const int count = text ? std::atoi(text) : 0;
  return count > 0 ? count : 30;
}

class SummaryCrashTest : public sessions::MeetingStoreTest {
 public:
  // The meeting is made once and kept for all rounds, so from the second round on the child
  // publishes over what a killed one left behind. The lines are set before the fork, and the child
  // works on its inherited copy.
  SummaryCrashTest() {
    make_meeting("m1", storage::SessionState::Ready);
    TranscriptLine spoken = line("l1", "We agreed.");
    spoken.speaker_identity = kCrashSpeaker;
    m_lines = {spoken};
  }

  // Runs in the forked child only and must not return, or the child would carry on with the
  // parent's test code. It leaves through _exit, which skips the exit handlers and buffered output
  // inherited from the parent.
  [[noreturn]] void publisher_loop(int progress_fd) {
    const std::string tag = speaker_reference_tag(kCrashSpeaker);
    for (std::uint64_t generation = 1;; ++generation) {
      storage::SpeakerNames names;
      names.revision = generation;
      names.assignments = {
          storage::SpeakerAssignment{kCrashSpeaker, storage::DecisionKind::Manual, "Name " + std::to_string(generation), std::nullopt}};
      // The length runs from 0 to 3840 characters: generation 1 gives 40, 96 gives 3840 and 97
      // gives 0 again. Long texts are thus followed by short ones, and leftover bytes of an older
      // file would show.
      const std::string padding(generation % 97 * 40, 'x');
      const bool ok = bool(create_summary_document(
          root(), "m1", "## Decisions\n- " + tag + " agreed " + padding + ".\n",
          {SummaryCitationItem{tag + " agreed " + std::to_string(generation), {"l1"}, {}, false, std::nullopt}}, names,
          m_lines));
      const char mark = ok ? '+' : '!';
      // The mark is sent only after the publication call has returned, so a '+' tells the parent
      // that one whole publication succeeded.
      if (::write(progress_fd, &mark, 1) != 1 || !ok) ::_exit(3);
    }
  }

  std::vector<TranscriptLine> m_lines;
};

// Waits up to 60 seconds for the first mark. If the child dies without writing, the read meets the
// end of the pipe and returns 0, which also counts as failure.
bool first_publication_done(int fd) {
  pollfd entry{fd, POLLIN, 0};
  if (::poll(&entry, 1, 60000) != 1) return false;
  char mark = 0;
  return ::read(fd, &mark, 1) == 1 && mark == '+';
}

TEST_F(SummaryCrashTest, KilledPublisherLeavesParsableFilesAndATrustworthyDocument) {
  const int kills = kill_count();
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 20000);
  int killed_mid_publication = 0;
  int without_document = 0;

  for (int round = 0; round < kills; ++round) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // Both processes hold both pipe ends after the fork. The parent has to close its write end, or
    // it would never see the end of the pipe when the child dies.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      publisher_loop(pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    // Killing starts only after one full publication, which is why the checks below may demand
    // that every file exists.
    const bool started = first_publication_done(pipe_fds[0]);
    // A random kill point, not a wait for work.
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    // Waiting for the child's end ensures that nothing is still writing while the files are
    // checked.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipe_fds[0]);
    // The result is checked only now, so that a failed assertion leaves neither a running child
    // nor an open pipe.
    ASSERT_TRUE(started) << "the publisher never finished a publication (round " << round << ")";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the publisher stopped on its own: " << status;

    const std::string summary = read(folder("m1") / "summary.md");
    ASSERT_TRUE(core::parse_json_tree(read(data("m1") / "notes.json"))) << "round " << round;
    ASSERT_TRUE(parse_summary_citations(read(data("m1") / "summary_citations.json"))) << "round " << round;
    ASSERT_TRUE(parse_summary_document(read(data("m1") / "summary_document.json"))) << "round " << round;
    ASSERT_TRUE(core::parse_json_tree(read(data("m1") / "summary_transcript_evidence.json"))) << "round " << round;
    const std::string revision = read(data("m1") / "summary_speaker_revision.json");
    ASSERT_FALSE(revision.empty());
    ASSERT_EQ(revision.find_first_not_of("0123456789"), std::string::npos) << revision;

    auto loaded = load_summary_document(root(), "m1");
    ASSERT_TRUE(loaded) << loaded.error().message() << " (round " << round << ")";
    auto notes = load_meeting_notes(root(), "m1");
    ASSERT_TRUE(notes) << notes.error().message();
    // A kill between two file replacements can leave files of different publications side by side.
    // Having no document is then a valid answer, but a document that is returned must match the
    // summary text and speaker revision on disk.
    if (*loaded) {
      EXPECT_EQ((*loaded)->projected, summary);
      EXPECT_EQ(std::to_string((*loaded)->source_speaker_revision), revision);
      ASSERT_TRUE(*notes);
    } else {
      ++without_document;
    }

    // What the start-up clean-up removes: the temporary files of a publication cut short.
    bool had_temp = false;
    for (const auto& entry : fs::recursive_directory_iterator(folder("m1"))) {
      if (entry.path().filename().string().starts_with(".tmp")) had_temp = true;
    }
    // The leftovers are removed after counting; otherwise the next round would find them again and
    // count a kill that hit nothing.
    if (had_temp) {
      ++killed_mid_publication;
      for (const auto& folder_path : {folder("m1"), data("m1")}) {
        for (const auto& entry : fs::directory_iterator(folder_path)) {
          if (entry.path().filename().string().starts_with(".tmp")) fs::remove(entry.path());
        }
      }
    }
  }
  std::printf("[summary-crash] %d kills, %d inside a publication, %d left no trusted document\n", kills,
              killed_mid_publication, without_document);
  // With few kills, all of them may fall outside a publication by chance, so a hit is required
  // only from 200 upwards.
  if (kills >= 200) {
    EXPECT_GT(killed_mid_publication, 0) << "no kill landed inside a publication";
  }
}

}  // namespace
}  // namespace quorvil::summary
