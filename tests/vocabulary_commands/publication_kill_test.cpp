// Every publication of several meeting files killed at its renames, in a fixed cycle that visits
// each rename of each publication: a forked child (a few at a time) publishes into its own copy
// of one prepared meeting and stops at the rename it was given, where the parent kills it; the
// next start's pass (a process of its own on that copy) then leaves each publication's files,
// with the account memory's for a change that writes it too, exactly as they were before it or
// exactly as a whole run writes them, never a mix. The meeting, and each publication's files
// after a whole run, are made once and copied for every kill.
// QUORVIL_PUBLICATION_KILLS sets the number of kills (one for each publication by default;
// tests/tools/publication-kill-loop runs 200).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "meeting_vocabulary/context_correction.h"
#include "meeting_vocabulary/vocabulary_retention.h"
#include "sessions/batch_commit.h"
#include "sessions/session_listing.h"
#include "sessions/session_notes.h"
#include "storage/file_system_seam.h"
#include "storage/interrupted_recording.h"
#include "storage/transcript_store.h"
#include "summary/summary_publication.h"
#include "support/child_output.h"
#include "vocabulary/corrected_summary.h"
#include "vocabulary_commands/killed_correction_meeting.h"
#include "vocabulary_commands/memory_correction_apply.h"
#include "vocabulary_commands/memory_test_files.h"
#include "vocabulary_commands/term_correction.h"
#include "vocabulary_commands/vocabulary_publication.h"

namespace quorvil::vocabulary_commands {
namespace publication_kill_test {

namespace fs = std::filesystem;
using storage::StorageRoot;
using storage::StorageStatus;

constexpr storage::UserId kUser = sessions::MeetingStoreTest::kUser;

storage::SessionStorageError failure(std::string text) { return storage::SessionStorageError::json(std::move(text)); }

StorageStatus create_summary(const StorageRoot& root) {
  auto state = QV_TRY(speaker_evidence::load_speaker_state(root, "m1"));
  return summary::create_summary_document(root, "m1", "Acme ships. Jon Smith asks about pricing.", {}, state.names,
                                          state.lines);
}

StorageStatus correct_summary(const StorageRoot& root) {
  return vocabulary::write_corrected_summary(root, "m1", "Acme ships the release.");
}

StorageStatus edit_note(const StorageRoot& root) {
  return speaker_evidence::with_consistent_speaker_state(
      root, "m1", [](const speaker_evidence::SpeakerState& state, const StorageRoot& pinned) -> StorageStatus {
        if (!state.notes || state.notes->empty()) return std::unexpected(failure("no note"));
        auto notes = *state.notes;
        notes.front().content = "Acme ships; the pricing waits.";
        notes.front().is_edited = true;
        return sessions::publish_session_notes(pinned, "m1", notes, state);
      });
}

StorageStatus retain_spelling(const StorageRoot& root) {
  auto memory = memory::load_memory(memory::memory_dir(kUser));
  if (!memory || memory->entries.empty()) return std::unexpected(failure("no memory entry"));
  std::lock_guard lock(storage::speaker_storage_lock());
  return meeting_vocabulary::write_retained_spellings(root, "m1", {{"Acme", memory->entries.front()}});
}

StorageStatus correct_context(const StorageRoot& root) {
  auto state = QV_TRY(speaker_evidence::load_speaker_state(root, "m1"));
  vocabulary::CorrectionNote note;
  note.original = "Akme";
  note.corrected = "Acme";
  note.reason = "deck";
  note.vocabulary = vocabulary::NoteVocabularyKind::Term;
  QV_TRY(meeting_vocabulary::apply_context_correction(root, std::nullopt, "m1", {note}, state));
  return {};
}

StorageStatus change_term(const StorageRoot& root) {
  const std::string revision = memory_test_files::memory_revision_on_disk(kUser);
  const auto state = QV_TRY(speaker_evidence::load_speaker_state(root, "m1"));
  const MeetingSnapshot snapshot{state, QV_TRY(transcript_state_for(root, "m1", state))};
  auto replacements = QV_TRY(run_term_correction(root, {correction_fixture::akme_request()}, snapshot));
  const auto* written = find_vocabulary_edits_replacement(replacements, storage::session_dir_path(root, "m1"));
  if (written == nullptr) return std::unexpected(failure("no vocabulary edits"));
  auto edits = meeting_vocabulary::parse_vocabulary_edits(written->content);
  if (!edits) return std::unexpected(failure(edits.error().message));
  memory::UpsertRequest upsert{revision, {"Akme"}, "Acme", memory::MemoryEntryKind::Term, memory::memory_panel_origin(),
                               std::nullopt, std::nullopt};
  auto published = publish_vocabulary_change(root, {kUser, revision, upsert, "m1", *edits, replacements, true});
  if (!published) return std::unexpected(failure(published.error().message));
  return {};
}

StorageStatus commit_batch(const StorageRoot& root) {
  const auto state = QV_TRY(speaker_evidence::load_speaker_state(root, "m1"));
  sessions::FinishedBatchAttempt attempt;
  attempt.record.id = "kill-attempt";
  attempt.base_speaker_revision = state.names.revision;
  auto lines = state.lines;
  for (auto& line : lines) {
    if (line.speaker) line.speaker_identity = storage::SpeakerIdentity{attempt.record.id, *line.speaker};
  }
  std::lock_guard lock(storage::speaker_storage_lock());
  auto stored = QV_TRY(sessions::store_batch_commit(root, "m1", attempt, lines, state, false));
  if (!stored) return std::unexpected(failure("speaker state moved"));
  return {};
}

StorageStatus apply_memory_correction(const StorageRoot& root) {
  const auto request = correction_fixture::akme_request();
  const std::string revision = memory_test_files::memory_revision_on_disk(kUser);
  auto stamp = QV_TRY(correction_stamp(root, request));
  const auto state = QV_TRY(speaker_evidence::load_speaker_state(root, "m1"));
  const MeetingSnapshot snapshot{state, QV_TRY(transcript_state_for(root, "m1", state))};
  auto outcome = QV_TRY(apply_term_correction_to_meeting(root, request, stamp, kUser, revision, snapshot));
  return outcome.published;
}

// One publication: what runs it in the meeting "m1", and the files it writes as one.
struct Publication {
  const char* name;
  StorageStatus (*run)(const StorageRoot& root);
  std::vector<std::string> files;
  // Whether its files carry the time it ran (the notes' stamps), which the whole run made
  // once cannot match.
  bool stamped = false;
  // Whether it changes the account memory with the meeting, whose files then belong to the set.
  bool memory = false;
};

const std::vector<std::string> kSummaryFiles = {"summary.md",
                                                "data/notes.json",
                                                "data/summary_citations.json",
                                                "data/summary_speaker_revision.json",
                                                "data/summary_document.json",
                                                "data/summary_transcript_evidence.json"};

const std::vector<std::string> kMemoryFiles = {std::string(memory::kVocabularyFileName),
                                               std::string(memory::kPreviousVocabularyFileName),
                                               std::string(memory::kStateFileName)};

std::vector<std::string> with_summary(std::vector<std::string> files) {
  files.insert(files.end(), kSummaryFiles.begin(), kSummaryFiles.end());
  return files;
}

const std::vector<Publication>& publications() {
  static const std::vector<Publication> table = {
      {"summary creation", create_summary, kSummaryFiles, true},
      {"corrected summary", correct_summary, {"summary.md", "data/summary_document.json"}},
      {"note edit", edit_note, kSummaryFiles},
      {"spelling retention", retain_spelling, {"data/vocabulary_edits.json", "data/vocabulary.json"}},
      {"context correction", correct_context, {"data/correction_notes.json", "data/vocabulary.json"}},
      {"term change", change_term, {}, true, true},
      {"batch commit", commit_batch, with_summary({"data/speaker_names.json", "data/transcript.json"})},
      {"memory correction", apply_memory_correction, {}},
  };
  return table;
}

// Counts the renames of a publication into the meeting folder (its files', or any file's when
// none are listed, and its records'), and into the memory folder when one is given, and, at the
// `stop_at`-th, tells the parent and waits to be killed.
class RenameMoments : public storage::FileSystemSeam {
 public:
  RenameMoments(fs::path meeting, const std::vector<std::string>& files, fs::path memory, int stop_at, int report)
      : m_meeting(std::move(meeting)), m_files(files), m_memory(std::move(memory)), m_stop_at(stop_at), m_report(report) {}

  std::error_code rename(const fs::path& from, const fs::path& to) override {
    const fs::path relative = to.lexically_relative(m_meeting);
    const bool inside = !relative.empty() && *relative.begin() != "..";
    const std::string name = relative.filename().string();
    const bool record =
        !relative.has_parent_path() && (name.starts_with(".publication-") || name.starts_with(".memory-publication-"));
    const bool listed = m_files.empty() ? inside : std::ranges::find(m_files, relative.generic_string()) != m_files.end();
    const bool memory = !m_memory.empty() && to.parent_path() == m_memory;
    if (record || listed || memory) {
      if (++m_seen == m_stop_at) {
        say("at");
        for (;;) ::pause();
      }
    }
    return storage::FileSystemSeam::rename(from, to);
  }
  int seen() const { return m_seen; }
  void say(const std::string& line) const {
    const std::string text = line + "\n";
    if (::write(m_report, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(3);
  }

 private:
  fs::path m_meeting;
  const std::vector<std::string>& m_files;
  fs::path m_memory;
  int m_stop_at;
  int m_report;
  int m_seen = 0;
};

// A meeting's files by their paths in the folder; none for a file that is not there.
using Files = std::map<std::string, std::optional<std::string>>;

Files read_files(const fs::path& meeting, const std::vector<std::string>& names) {
  Files out;
  for (const auto& name : names) {
    std::error_code ec;
    out[name] = fs::exists(meeting / name, ec) ? std::optional(testing::read_file(meeting / name)) : std::nullopt;
  }
  return out;
}

// Every file under the meeting folder, by its path there.
std::vector<std::string> every_file(const fs::path& meeting) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(meeting)) {
    if (entry.is_regular_file()) out.push_back(entry.path().lexically_relative(meeting).generic_string());
  }
  return out;
}

// The text with each time stamp ("2026-12-27T12:00:00.123456+00:00") cut to its date, and each
// time in milliseconds ("recorded_at": 1798788450026) left out.
std::string without_times(std::string text) {
  const auto digits = [&](std::size_t at, std::size_t count) {
    for (std::size_t i = at; i < at + count; ++i) {
      if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
  };
  for (std::size_t at = 0; (at = text.find('T', at)) != std::string::npos; ++at) {
    if (at < 10 || !digits(at - 10, 4) || !digits(at + 1, 2) || text.compare(at + 3, 1, ":") != 0) continue;
    const std::size_t end = text.find('"', at);
    text.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  constexpr std::string_view kMilliseconds = "_at\": ";
  for (std::size_t at = 0; (at = text.find(kMilliseconds, at)) != std::string::npos;) {
    at += kMilliseconds.size();
    std::size_t end = at;
    while (digits(end, 1)) ++end;
    text.erase(at, end - at);
  }
  return text;
}

Files without_times(Files files) {
  for (auto& [name, text] : files) {
    if (text) text = without_times(std::move(*text));
  }
  return files;
}

// One kill: the publication, and the rename it stops at (from 1), or 0 for a whole run.
struct Job {
  std::size_t publication = 0;
  int stop_at = 0;
};

// A forked child running its job in its own copy of the meeting; it reports on `out`.
struct Child {
  Job job;
  fs::path home;
  pid_t pid = -1;
  int out = -1;
};

class PublicationKillTest : public correction_fixture::KilledCorrectionMeeting {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepare_for_kills()); }

  fs::path meeting_in(const fs::path& home) const {
    return home / folder("m1").lexically_relative(dir());
  }
  fs::path memory_in(const fs::path& home) const {
    return home / memory::memory_dir(kUser).lexically_relative(dir());
  }

  // The publication's files in the copy at `home`, with the memory's as "memory/<name>".
  Files read_set(const fs::path& home, std::size_t publication) const {
    Files out = read_files(meeting_in(home), m_files[publication]);
    if (!publications()[publication].memory) return out;
    for (const auto& [name, text] : read_files(memory_in(home), kMemoryFiles)) out["memory/" + name] = text;
    return out;
  }

  // The program's next start on the copy at `home`, in a process of its own; whether its
  // start-up pass went through.
  static bool restart(const fs::path& home) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("XDG_DATA_HOME", (home / "xdg").c_str(), 1);
      ::setenv("QUORVIL_ARTIFACTS_DIR", (home / "artifacts").c_str(), 1);
      ::_exit(sessions::reconcile_interrupted_sessions(StorageRoot::active_account(home / "sessions")) ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Copies the prepared meeting and starts the job there.
  Child start(const Job& job) {
    Child child{job, m_copies / std::to_string(m_started++)};
    fs::copy(dir(), child.home, fs::copy_options::recursive);
    const Publication& publication = publications()[job.publication];
    const fs::path memory = publication.memory ? memory_in(child.home) : fs::path();
    int report[2];
    if (::pipe(report) != 0) return child;
    child.pid = ::fork();
    if (child.pid == 0) {
      ::close(report[0]);
      ::setenv("XDG_DATA_HOME", (child.home / "xdg").c_str(), 1);
      ::setenv("QUORVIL_ARTIFACTS_DIR", (child.home / "artifacts").c_str(), 1);
      const auto root = StorageRoot::active_account(child.home / "sessions");
      RenameMoments moments(meeting_in(child.home), publication.files, memory, job.stop_at, report[1]);
      storage::ScopedFileSystemSeam installed(moments);
      auto published = publication.run(root);
      moments.say(published ? "done " + std::to_string(moments.seen()) : "failed " + published.error().message());
      ::_exit(0);
    }
    ::close(report[1]);
    if (child.pid < 0) {
      ::close(report[0]);
      return child;
    }
    child.out = report[0];
    return child;
  }

  // The child's one line, once it has stopped at its rename or ended.
  static std::string report_of(const Child& child) {
    std::string line;
    char c = 0;
    while (::read(child.out, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  static void end(Child& child) {
    ::kill(child.pid, SIGKILL);
    int status = 0;
    (void)::waitpid(child.pid, &status, 0);
    ::close(child.out);
  }

  // The whole run of each publication: its files afterwards and how many renames it made.
  void run_each_whole() {
    for (const auto& publication : publications()) m_files.push_back(publication.files);
    m_old.resize(publications().size());
    m_new.resize(publications().size());
    m_renames.resize(publications().size());
    for (std::size_t i = 0; i < publications().size(); ++i) {
      SCOPED_TRACE(publications()[i].name);
      Child child = start({i, 0});
      const std::string report = report_of(child);
      end(child);
      ASSERT_TRUE(report.starts_with("done ")) << report;
      m_renames[i] = std::stoi(report.substr(5));
      const fs::path meeting = meeting_in(child.home);
      if (publications()[i].files.empty()) {
        // A publication whose files are whatever it changed.
        std::set<std::string> names;
        for (const auto& name : every_file(folder("m1"))) names.insert(name);
        for (const auto& name : every_file(meeting)) names.insert(name);
        std::vector<std::string> all(names.begin(), names.end());
        const Files before = read_files(folder("m1"), all), after = read_files(meeting, all);
        for (const auto& name : all) {
          if (before.at(name) != after.at(name)) m_files[i].push_back(name);
        }
        std::printf("%s: %d renames, files:", publications()[i].name, m_renames[i]);
        for (const auto& name : m_files[i]) std::printf(" %s", name.c_str());
        std::printf("\n");
      }
      m_old[i] = read_set(dir(), i);
      m_new[i] = read_set(child.home, i);
      ASSERT_NE(m_old[i], m_new[i]);
      ASSERT_GE(m_renames[i], 1);
      fs::remove_all(child.home);
    }
  }

  // The kills in their cycle: each publication in turn, its renames in the order 2, 3, ..., the
  // last, then 1, so that the first round of kills lands between two renames of every
  // publication that has them.
  std::vector<Job> planned(int kills) const {
    std::vector<Job> jobs;
    const std::size_t count = publications().size();
    for (int kill = 0; kill < kills; ++kill) {
      const std::size_t publication = static_cast<std::size_t>(kill) % count;
      const int renames = m_renames[publication];
      const int turn = static_cast<int>(static_cast<std::size_t>(kill) / count) % renames;
      jobs.push_back({publication, renames == 1 ? 1 : turn + 2 <= renames ? turn + 2 : 1});
    }
    return jobs;
  }

  // After the kill, the next start; then the publication's files are the old or the new ones.
  void check(Child& child, int& mixed) {
    const Publication& publication = publications()[child.job.publication];
    SCOPED_TRACE(std::string(publication.name) + ", killed at rename " + std::to_string(child.job.stop_at));
    const std::string report = report_of(child);
    end(child);
    ASSERT_EQ(report, "at");
    const fs::path meeting = meeting_in(child.home);
    ASSERT_TRUE(restart(child.home));
    const auto root = StorageRoot::fixed(meeting.parent_path());
    auto recovered = storage::recover_interrupted_recordings(root, fs::file_time_type::clock::now());
    ASSERT_TRUE(recovered && recovered->failed == 0);
    for (const auto& name : every_file(meeting)) {
      EXPECT_FALSE(fs::path(name).filename().string().starts_with(".")) << name;
    }
    const Files now = read_set(child.home, child.job.publication);
    const Files& old = m_old[child.job.publication];
    const Files& whole = m_new[child.job.publication];
    const bool is_new = publication.stamped ? without_times(now) == without_times(whole) : now == whole;
    if (now != old && !is_new) {
      ++mixed;
      std::string which;
      for (const auto& [name, text] : now) {
        which += "\n  " + name + ": " + (text == old.at(name) ? "old" : text == whole.at(name) ? "new" : "other");
      }
      ADD_FAILURE() << "a mixed set:" << which;
    }
    fs::remove_all(child.home);
  }

  testing::TempDir m_copies;
  int m_started = 0;
  std::vector<std::vector<std::string>> m_files;
  std::vector<Files> m_old, m_new;
  std::vector<int> m_renames;
};

// Children stopped at their renames at once: each waits mostly to be started, so a few share it.
constexpr std::size_t kKillsAtOnce = 4;

TEST_F(PublicationKillTest, EveryPublicationKilledAtItsRenamesLeavesItsFilesOldOrNew) {
  ASSERT_NO_FATAL_FAILURE(run_each_whole());
  const int kills = testing::kill_count("QUORVIL_PUBLICATION_KILLS", static_cast<int>(publications().size()));
  const std::vector<Job> jobs = planned(kills);
  std::deque<Child> running;
  std::size_t next = 0;
  int mixed = 0;
  while (next < jobs.size() || !running.empty()) {
    while (next < jobs.size() && running.size() < kKillsAtOnce) running.push_back(start(jobs[next++]));
    Child child = running.front();
    running.pop_front();
    EXPECT_GT(child.pid, 0);
    if (child.pid > 0) check(child, mixed);
  }
  std::printf("[publication-kill] %d kills over %zu publications, %d mixed sets\n", kills, publications().size(), mixed);
  EXPECT_EQ(mixed, 0);
}

}  // namespace publication_kill_test
}  // namespace quorvil::vocabulary_commands
