/*
 * Stages real files into a meeting folder under a temporary directory and checks the results on
 * disk. A staged source gets an entry in data/staged-files.json, an original copy in backup and a
 * working copy in output, whose path is returned. Later stagings must respect those three, so
 * several tests stage once, disturb one of them and stage again. The refusal tests arrange a bad
 * state, take a snapshot of all file bytes, stage, and compare; the snapshot has to come after the
 * arranging.
 */
#include "storage/staged_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/sha256.h"
#include "core/utc_stamp.h"
#include "storage/session_record.h"
#include "support/temp_dir.h"

namespace quorvil::storage {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Every regular file below a folder with its bytes, to prove a refusal changed nothing.
std::map<std::string, std::string> folder_bytes(const fs::path& folder) {
  std::map<std::string, std::string> bytes;
  // A folder that does not exist counts as empty, so callers need no check of their own.
  if (!fs::exists(folder)) return bytes;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    // The link test is needed because is_regular_file follows links and would count a link to a
    // file. Empty folders and links therefore leave no trace in the map, and tests that care about
    // them must look separately.
    if (item.is_regular_file() && !item.is_symlink()) bytes[fs::relative(item.path(), folder).string()] = read_file(item.path());
  }
  return bytes;
}

// Gives each test its own tree: the meeting m1 under sessions, with a saved record, and one source
// file under docs, outside the meeting. Nothing is staged yet.
class StagedFilesStore : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(meeting());
    SessionMetadata record;
    record.id = "m1";
    record.name = "Weekly";
    record.created_at = record.updated_at = core::format_utc_stamp(core::now_utc());
    ASSERT_TRUE(save_session_metadata(root(), record));
    fs::create_directories(m_dir / "docs");
    write_file(source(), "original notes\n");
  }
  StorageRoot root() const { return StorageRoot::fixed(m_dir / "sessions"); }
  fs::path meeting() const { return m_dir / "sessions" / "m1"; }
  fs::path source() const { return m_dir / "docs" / "notes.txt"; }
  fs::path registry() const { return meeting() / "data" / "staged-files.json"; }
  // Wraps the single path in a list, so a successful answer is read with front().
  StorageResult<std::vector<std::string>> stage(const fs::path& path) {
    return stage_files_for_agent({path.string()}, root(), "m1");
  }
  // Loads the saved record and replaces just this list, which keeps the other fields. It returns
  // void because the ASSERT macros need that; a failure inside ends this helper, not the calling
  // test.
  void set_context_files(std::vector<std::string> files) {
    auto record = load_session_metadata(root(), "m1");
    ASSERT_TRUE(record);
    record->context_files = std::move(files);
    ASSERT_TRUE(save_session_metadata(root(), *record));
  }

  testing::TempDir m_dir;
};

TEST_F(StagedFilesStore, FirstStagingWritesRegistryBackupAndWorkingCopy) {
  auto staged = stage(source());
  ASSERT_TRUE(staged) << staged.error().message();
  // The registry stores the resolved path, which can differ from source() when the temporary
  // directory is itself reached through a link.
  auto canonical = fs::canonical(source()).string();
  EXPECT_EQ(*staged, std::vector<std::string>{(meeting() / "output" / "notes.txt").string()});
  EXPECT_EQ(read_file(registry()), "{\n  \"version\": 1,\n  \"files\": [\n    {\n      \"source\": \"" + canonical +
                                       "\",\n      \"file_name\": \"notes.txt\"\n    }\n  ]\n}");
  EXPECT_EQ(read_file(meeting() / "backup" / "notes.txt"), "original notes\n");
  EXPECT_EQ(read_file(meeting() / "output" / "notes.txt"), "original notes\n");
  EXPECT_EQ(read_file(source()), "original notes\n");
  // No temporary file is left beside the copies.
  EXPECT_EQ(folder_bytes(meeting() / "output").size(), 1u);
  EXPECT_EQ(folder_bytes(meeting() / "backup").size(), 1u);
}

// Staging is repeatable by either name: the original source and the working copy itself both lead
// to the existing entry. The edit made in between must survive, so the working copy is not
// refreshed from the source.
TEST_F(StagedFilesStore, StagingAgainReusesTheEntryAndKeepsEdits) {
  ASSERT_TRUE(stage(source()));
  auto working = meeting() / "output" / "notes.txt";
  write_file(working, "edited by the agent\n");
  auto registry_before = read_file(registry());
  for (const auto& path : {source(), working}) {
    auto again = stage(path);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->front(), working.string());
  }
  EXPECT_EQ(read_file(working), "edited by the agent\n");
  EXPECT_EQ(read_file(meeting() / "backup" / "notes.txt"), "original notes\n");
  EXPECT_EQ(read_file(registry()), registry_before);
}

// The first source keeps the plain name and a later one gets a prefixed name. Report.docx collides
// with report.docx, so names are compared without regard to case.
TEST_F(StagedFilesStore, NamesOwnedByAnotherSourceGetCollisionNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {{"other/notes.txt", "notes.txt"},
                                                                  {"upper/Report.docx", "report.docx"}};
  write_file(m_dir / "docs" / "report.docx", "first report");
  ASSERT_TRUE(stage(source()));
  ASSERT_TRUE(stage(m_dir / "docs" / "report.docx"));
  for (const auto& [second, first_name] : cases) {
    auto path = m_dir / second;
    fs::create_directories(path.parent_path());
    write_file(path, "second " + second);
    auto staged = stage(path);
    ASSERT_TRUE(staged) << second << ": " << staged.error().message();
    // The prefix is the first 16 hex digits of the SHA-256 of the resolved path, then two dashes
    // and the file's own name in its own case. It depends on the path and not on the content.
    auto expected = core::sha256_hex(fs::canonical(path).string()).substr(0, 16) + "--" + path.filename().string();
    EXPECT_EQ(fs::path(staged->front()).filename(), expected) << second;
    EXPECT_EQ(read_file(meeting() / "backup" / expected), "second " + second);
    EXPECT_EQ(read_file(meeting() / "output" / first_name), first_name == "notes.txt" ? "original notes\n" : "first report");
  }
  auto registry_now = load_staged_files(meeting());
  ASSERT_TRUE(registry_now);
  // Two first owners and two colliding sources, each with its own entry.
  EXPECT_EQ(registry_now->files.size(), 4u);
}

// Media files come back under the path given and get no entry. The extension test ignores case, as
// photo.JPG shows, while .mp3 is staged because a name that starts with its one dot has no
// extension.
TEST_F(StagedFilesStore, MediaPassesThroughAndOtherNamesAreStaged) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"photo.JPG", false}, {"talk.mp3", false}, {"clip.webm", false}, {".mp3", true}, {"notes.txt", true}};
  for (const auto& [name, staged_expected] : cases) {
    auto path = m_dir / "media" / name;
    fs::create_directories(path.parent_path());
    write_file(path, "bytes of " + name);
    auto staged = stage(path);
    ASSERT_TRUE(staged) << name << ": " << staged.error().message();
    EXPECT_EQ(staged->front() != path.string(), staged_expected) << name;
  }
  auto registry_now = load_staged_files(meeting());
  ASSERT_TRUE(registry_now);
  ASSERT_EQ(registry_now->files.size(), 2u);
  // Entries stand in the order of staging, with the three media files leaving no gap.
  EXPECT_EQ(registry_now->files[0].file_name, ".mp3");
  EXPECT_EQ(registry_now->files[1].file_name, "notes.txt");
}

// Each text replaces the registry before a plain staging that would otherwise succeed. An empty
// message means the text fails as JSON, where only the error kind is compared.
TEST_F(StagedFilesStore, BrokenRegistriesAreRefusedAndNothingIsWritten) {
  const std::string entry = R"({"source": "/a/notes.txt", "file_name": "notes.txt"})";
  // Version 2 is read and then refused by its number, while 256 already fails in reading. The
  // ownership cases are a source listed twice, names that differ only in case, a name with a slash
  // and a relative source; all four give the same message.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"version": 2, "files": []})", "Invalid path: Unknown staging registry version"},
      {R"({"version": 1, "files": [], "extra": 1})", ""},
      {R"({"version": 1})", ""},
      {R"({"version": 256, "files": []})", ""},
      {R"({"version": 1, "version": 1, "files": []})", ""},
      {R"({"version": 1, "files": [)" + entry + ", " + R"({"source": "/a/notes.txt", "file_name": "b.txt"}]})",
       "Invalid path: Invalid or ambiguous staging ownership registry"},
      {R"({"version": 1, "files": [)" + entry + ", " + R"({"source": "/b/x", "file_name": "NOTES.txt"}]})",
       "Invalid path: Invalid or ambiguous staging ownership registry"},
      {R"({"version": 1, "files": [{"source": "/a/x", "file_name": "a/b"}]})",
       "Invalid path: Invalid or ambiguous staging ownership registry"},
      {R"({"version": 1, "files": [{"source": "a/x", "file_name": "x"}]})",
       "Invalid path: Invalid or ambiguous staging ownership registry"},
  };
  for (const auto& [text, message] : cases) {
    fs::create_directories(registry().parent_path());
    write_file(registry(), text);
    // Taken after the broken registry is written, so the comparison also shows that its text was
    // not repaired or replaced.
    auto before = folder_bytes(m_dir.path());
    auto staged = stage(source());
    ASSERT_FALSE(staged) << text;
    if (message.empty()) {
      EXPECT_EQ(staged.error().kind(), SessionStorageError::Kind::Json) << text;
    } else {
      EXPECT_EQ(staged.error().message(), message) << text;
    }
    EXPECT_EQ(folder_bytes(m_dir.path()), before) << text;
    // Checked apart from the snapshot, which would not show a folder created and left empty.
    EXPECT_FALSE(fs::exists(meeting() / "output")) << text;
    EXPECT_FALSE(fs::exists(meeting() / "backup")) << text;
  }
}

// With no registry, a file already in output is adopted if the meeting's context lists the source
// and the bytes equal the source. Each of the two refused cases lacks one of these.
TEST_F(StagedFilesStore, LeftoverCopiesAreAdoptedOnlyWithProof) {
  struct Case {
    std::string label;
    std::string leftover;
    bool name_in_context;
    std::string message;  // empty: adopted
  };
  const std::vector<Case> cases = {
      {"proven", "original notes\n", true, ""},
      {"not in context", "original notes\n", false,
       "Invalid path: Legacy staged file ownership cannot be proven; original and existing work are unchanged"},
      {"other bytes", "someone's work\n", true,
       "Invalid path: Legacy backup/source ownership cannot be proven; existing bytes are unchanged"},
  };
  for (const auto& c : cases) {
    // All three folders go before each case; otherwise the entry and backup made by the "proven"
    // case would decide the ones after it.
    fs::remove_all(meeting() / "output");
    fs::remove_all(meeting() / "backup");
    fs::remove_all(meeting() / "data");
    fs::create_directories(meeting() / "output");
    write_file(meeting() / "output" / "notes.txt", c.leftover);
    set_context_files(c.name_in_context ? std::vector<std::string>{source().string()} : std::vector<std::string>{});
    // Must follow set_context_files, which rewrites the meeting record and would otherwise show up
    // as a change.
    auto before = folder_bytes(m_dir.path());
    auto staged = stage(source());
    if (c.message.empty()) {
      ASSERT_TRUE(staged) << c.label << ": " << staged.error().message();
      EXPECT_EQ(read_file(meeting() / "backup" / "notes.txt"), "original notes\n") << c.label;
    } else {
      ASSERT_FALSE(staged) << c.label;
      EXPECT_EQ(staged.error().message(), c.message) << c.label;
      EXPECT_EQ(folder_bytes(m_dir.path()), before) << c.label;
    }
    // Holds for adoption and refusal alike: the file found in output keeps its bytes.
    EXPECT_EQ(read_file(meeting() / "output" / "notes.txt"), c.leftover) << c.label;
  }
}

// Once an entry exists, a lost backup is an error, because the working copy may have been edited
// and can no longer stand for the original.
TEST_F(StagedFilesStore, MissingBackupOfAnOlderEntryIsNotRemadeFromEditedOutput) {
  ASSERT_TRUE(stage(source()));
  fs::remove(meeting() / "backup" / "notes.txt");
  write_file(meeting() / "output" / "notes.txt", "edited\n");
  auto staged = stage(source());
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().message(), "Invalid path: Mapped original backup is missing; refusing to back up edited output");
  EXPECT_FALSE(fs::exists(meeting() / "backup" / "notes.txt"));
  // Right after registering, the same situation gets a fresh backup from the source.
  auto entry = StagedFile{fs::canonical(source()).string(), "notes.txt"};
  // The last argument marks the entry as just registered, which permits a new backup. Output still
  // holds "edited", so finding the original text shows that the bytes came from the source.
  auto backup = ensure_staged_backup(root(), "m1", entry, true);
  ASSERT_TRUE(backup) << backup.error().message();
  EXPECT_EQ(read_file(*backup), "original notes\n");
}

// Covers what may not stand in the place of a working copy and what may not serve as a source.
// Each case builds its own obstacle and returns the path to stage.
TEST_F(StagedFilesStore, UnsafeDestinationsAndSourcesAreRefused) {
  struct Case {
    std::string label;
    std::function<fs::path(const fs::path& meeting, const fs::path& source)> arrange;  // answers the path to stage
    std::string message;
  };
  const std::vector<Case> cases = {
      {"link as working copy",
       [](const fs::path& m, const fs::path& s) {
         fs::create_directories(m / "output");
         fs::create_symlink(s, m / "output" / "notes.txt");
         return s;
       },
       "Invalid path: Staging destinations must be regular files, not links or directories"},
      {"hard-linked working copy",
       [](const fs::path& m, const fs::path& s) {
         // A hard link passes as a regular file, so it needs a check of its own: both names share
         // one file, and an edit to the working copy would change the original.
         fs::create_directories(m / "output");
         fs::create_hard_link(s, m / "output" / "notes.txt");
         return s;
       },
       "Invalid path: Staged output aliases its original file"},
      {"folder as source", [](const fs::path&, const fs::path& s) { return s.parent_path() / "."; },
       "Invalid path: Staging filename must be valid UTF-8"},
      {"directory source",
       [](const fs::path&, const fs::path& s) {
         // The folder must exist, so that the refusal is about its type and not about a missing
         // file.
         fs::create_directories(s.parent_path() / "sub");
         return s.parent_path() / "sub";
       },
       "Invalid path: Staging source must be a regular file"},
      {"missing with parent traversal",
       [](const fs::path&, const fs::path& s) { return s.parent_path() / "nowhere" / ".." / "gone.txt"; },
       "Invalid path: Cannot resolve an unavailable staging source through parent traversal"},
  };
  // The meeting names the source, so a leftover working copy gets as far as its own checks.
  set_context_files({source().string()});
  for (const auto& c : cases) {
    fs::remove_all(meeting() / "output");
    fs::remove_all(meeting() / "data");
    // Runs before the snapshot, so the links and folders it makes are not taken for changes made
    // by staging.
    auto path = c.arrange(meeting(), source());
    auto before = folder_bytes(m_dir.path());
    auto staged = stage(path);
    ASSERT_FALSE(staged) << c.label;
    EXPECT_EQ(staged.error().message(), c.message) << c.label;
    EXPECT_EQ(folder_bytes(m_dir.path()), before) << c.label;
    // The refusal must come before registration, leaving no entry for a file that was not staged.
    EXPECT_FALSE(fs::exists(registry())) << c.label;
  }
}

}  // namespace
}  // namespace quorvil::storage
