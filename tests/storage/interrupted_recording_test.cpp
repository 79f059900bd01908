/*
 * Lays out by hand what a killed recording leaves in a meeting folder, runs the recovery, and
 * checks the copy it makes through verify_capture_recovery. One function recovers a single meeting
 * by id; the other makes a pass over the account's folders, takes the start time of the run, and
 * returns counts. The raw audio and the line journal are the source of the copy, so the tests
 * expect them to go after a success and to stay when the copy cannot be written. The pass also
 * clears old temporary files, judged by their age against the start time.
 */
#include "storage/interrupted_recording.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>

#include "core/sha256.h"
#include "storage/file_system_seam.h"
#include "storage/recording_files.h"
#include "storage/session_metadata.h"
#include "support/store_fixture.h"

namespace quorvil::storage {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so tests that care about absence ask
// fs::exists as well.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete for whatever reads it next.
  std::ofstream(path, std::ios::binary) << text;
}

TranscriptLine line(std::string id, std::string text) {
  TranscriptLine out;
  out.id = std::move(id);
  out.timestamp = 1000;
  out.text = std::move(text);
  out.is_final = true;
  return out;
}

// One compact JSON object per line, each ended by a newline. A test imitates a torn write by
// appending a fragment that has neither its closing brace nor a newline.
std::string journal_of(const std::vector<TranscriptLine>& lines) {
  std::string out;
  for (const auto& l : lines) out += transcript_line_to_json(l).dump() + "\n";
  return out;
}

// Every file under `folder` with its content, to compare a folder before and after.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Folders are not recorded, so an added empty folder would go unnoticed in a comparison.
    if (entry.is_regular_file()) out[fs::relative(entry.path(), folder).string()] = read_text(entry.path());
  }
  return out;
}

class InterruptedRecordingTest : public sessions::StoreTest {
 protected:
  InterruptedRecordingTest() {
    // The recovery functions are given only the root and an id, so the account scope has to match
    // the folder the test files are written to.
    set_active_account_scope(3);
    fs::create_directories(account_folder(3));
  }
  fs::path folder(const std::string& id) const { return account_folder(3) / id; }
  // A meeting as a killed recording leaves it.
  void meeting(const std::string& id, SessionState state) {
    SessionMetadata record;
    record.id = id;
    record.name = "Weekly";
    record.state = state;
    record.created_at = record.updated_at = "2026-12-17T10:00:00Z";
    write_text(folder(id) / "session.json", session_metadata_text(record).value());
  }
  std::string pcm(std::size_t bytes) const {
    std::string out(bytes, '\0');
    // The bytes change with the position (0, 32, 65, 98 and so on), so a copy that is shifted or
    // has a gap does not match, as it could with a constant fill.
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<char>((i * 131) >> 2);
    return out;
  }
};

TEST_F(InterruptedRecordingTest, AKilledRecordingBecomesItsRecoveryCopyAndIsListedAsInterrupted) {
  meeting("m1", SessionState::Recording);
  // 3 s of audio and a torn last sample; an autosave of one line, and a journal that has it
  // and two more, the last one torn by the kill.
  const std::string audio = pcm(96001);
  write_text(capture_pcm_path(folder("m1")), audio);
  write_text(folder("m1") / "data" / "realtime_transcript.json",
             serialize_transcript_lines_pretty({line("a", "hello")}).value());
  write_text(line_journal_path(folder("m1")),
             journal_of({line("a", "hello"), line("b", "second")}) + R"({"id":"c","timestamp":5,"te)");
  // WAV chunks a crashed finish left, which the copy replaces.
  write_text(folder("m1") / "audio" / "0001.wav", "old");
  write_text(folder("m1") / "audio" / "0002.wav", "old");

  auto recovered = recover_interrupted_recording(root(), "m1");
  ASSERT_TRUE(recovered) << recovered.error().message();
  EXPECT_TRUE(*recovered);

  const std::string wav = read_text(folder("m1") / "audio" / "0001.wav");
  // The captured 96001 bytes end in half a two-byte sample. That byte is dropped, and the header
  // states the 96000 bytes that follow its own 44.
  EXPECT_EQ(wav.substr(0, 44), recovery_wav_header(96000));
  EXPECT_TRUE(wav.substr(44) == audio.substr(0, 96000));
  EXPECT_FALSE(fs::exists(folder("m1") / "audio" / "0002.wav"));
  auto lines = parse_transcript_lines(read_text(folder("m1") / "data" / "realtime_transcript.json")).value();
  // Line "a" is in both the autosave and the journal but is kept once, "b" comes from the journal,
  // and the torn "c" is dropped, which leaves two.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].text, "second");
  auto receipt = verify_capture_recovery(root(), "m1");
  ASSERT_TRUE(receipt && *receipt);
  EXPECT_EQ((*receipt)->pcm_bytes, 96000u);
  EXPECT_EQ((*receipt)->transcript_lines, 2u);
  // The copy is believed although the recording never ended properly; this flag is what keeps it
  // apart from a complete one.
  EXPECT_FALSE((*receipt)->drain_complete);
  EXPECT_EQ((*receipt)->pcm_sha256, core::sha256_hex(audio.substr(0, 96000)));
  // The sources go once the copy stands, which is also why the second pass below finds nothing to
  // recover.
  EXPECT_FALSE(fs::exists(capture_pcm_path(folder("m1"))));
  EXPECT_FALSE(fs::exists(line_journal_path(folder("m1"))));

  // A second start changes nothing.
  const auto before = snapshot(folder("m1"));
  auto again = recover_interrupted_recordings(root(), fs::file_time_type::clock::now());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->recovered, 0u);
  EXPECT_EQ(snapshot(folder("m1")), before);
}

TEST_F(InterruptedRecordingTest, WhatEachLeftoverBecomes) {
  // The last two flags are separate because leftovers can go without a copy being made. An empty
  // or one-byte capture holds no whole sample, and a committed finish already has its result, so
  // their files are just removed. The ready meeting is the one row whose files stay.
  const struct {
    const char* name;
    SessionState state;
    std::size_t pcm_bytes;  // SIZE_MAX: no audio file
    std::string journal;
    bool committed;          // a finish already stored the transcript and the WAV files
    bool recovered;
    bool files_left;
  } cases[] = {
      {"paused with audio only", SessionState::Paused, 3200, "", false, true, false},
      {"processing (a finish was cut short)", SessionState::Processing, 3200, "", false, true, false},
      {"failed earlier with its files left", SessionState::Error, 3200, "", false, true, false},
      {"lines only (the realtime mode keeps no audio)", SessionState::Recording, SIZE_MAX,
       journal_of({line("x", "only words")}), false, true, false},
      {"nothing captured", SessionState::Recording, 0, "", false, false, false},
      {"one torn sample only", SessionState::Recording, 1, "", false, false, false},
      {"a finish that committed", SessionState::Processing, 3200, "", true, false, false},
      {"a ready meeting is not touched", SessionState::Ready, 3200, "", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row's index gives each case its own meeting folder. The subtraction works only because c
    // is a reference into the array; a copy would have an unrelated address.
    const std::string id = std::string("m-") + std::to_string(&c - cases);
    meeting(id, c.state);
    // A size of 0 still creates an empty audio file, which is a different case from SIZE_MAX,
    // where no file exists.
    if (c.pcm_bytes != SIZE_MAX) write_text(capture_pcm_path(folder(id)), pcm(c.pcm_bytes));
    if (!c.journal.empty()) write_text(line_journal_path(folder(id)), c.journal);
    if (c.committed) {
      // The stored transcript.json together with the WAV file marks the finish as done. It is a
      // different file from the autosaved realtime_transcript.json.
      write_text(folder(id) / "data" / "transcript.json", "[]");
      write_text(folder(id) / "audio" / "0001.wav", recovery_wav_header(3200) + pcm(3200));
    }
    auto recovered = recover_interrupted_recording(root(), id);
    ASSERT_TRUE(recovered) << recovered.error().message();
    EXPECT_EQ(*recovered, c.recovered);
    EXPECT_EQ(fs::exists(capture_pcm_path(folder(id))) || fs::exists(line_journal_path(folder(id))), c.files_left);
    auto receipt = verify_capture_recovery(root(), id);
    // A refused check and an absent receipt both count as "no copy" here.
    EXPECT_EQ(receipt && receipt->has_value(), c.recovered);
  }
}

// Refuses the flush of the audio copy as a failing disk would.
struct FailingFlush : FileSystemSeam {
  // While this is installed no rename succeeds, so nothing written under a temporary name can
  // reach its final one. The other operations work as usual.
  std::error_code rename(const fs::path&, const fs::path&) override {
    return std::make_error_code(std::errc::io_error);
  }
};

TEST_F(InterruptedRecordingTest, ACopyThatCannotBeWrittenLeavesTheFilesForTheNextStart) {
  meeting("m1", SessionState::Recording);
  write_text(capture_pcm_path(folder("m1")), pcm(6400));
  write_text(line_journal_path(folder("m1")), journal_of({line("a", "hello")}));
  {
    // The inner scope ends the failure before the second pass, which then runs on a working disk.
    FailingFlush disk;
    ScopedFileSystemSeam seam(disk);
    auto counts = recover_interrupted_recordings(root(), fs::file_time_type::clock::now());
    ASSERT_TRUE(counts);
    // The pass itself succeeds and counts the meeting as failed, so one bad meeting is not
    // reported as a failure of the whole run.
    EXPECT_EQ(counts->failed, 1u);
  }
  EXPECT_EQ(read_text(capture_pcm_path(folder("m1"))), pcm(6400));
  EXPECT_TRUE(fs::exists(line_journal_path(folder("m1"))));
  // A receipt vouches for a copy, so none may exist when the copy could not be put in place.
  EXPECT_FALSE(fs::exists(folder("m1") / "data" / "capture_interruption.json"));
  // The same untouched files are enough for the next pass to recover the meeting, with no repair
  // in between.
  auto counts = recover_interrupted_recordings(root(), fs::file_time_type::clock::now());
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->recovered, 1u);
}

TEST_F(InterruptedRecordingTest, StaleTemporaryFilesGoAndSoDoFoldersThatHeldNothingElse) {
  const auto started = fs::file_time_type::clock::now();
  const auto old_time = started - std::chrono::hours(1);
  meeting("kept", SessionState::Ready);
  // Three different styles of temporary name, in the meeting folder and in its data folder, all of
  // which the pass has to recognise.
  const fs::path stale[] = {folder("kept") / ".session.json.tmp-12-345", folder("kept") / "data" / ".tmpAbC123",
                            folder("kept") / "data" / ".summary.md.0a1b2c3d.tmp"};
  for (const auto& path : stale) {
    write_text(path, "half");
    // Writing the file sets its time to now, so it has to be dated back afterwards or it would
    // look like one from this run.
    fs::last_write_time(path, old_time);
  }
  // One made after the start belongs to a writer of this run.
  write_text(folder("kept") / ".todos.json.tmp-1-2", "now");
  // Set a full second past the start, so the result does not depend on how fast the test runs or
  // how finely file times are stored.
  fs::last_write_time(folder("kept") / ".todos.json.tmp-1-2", started + std::chrono::seconds(1));
  // A kill early in a start left a folder with only a temporary file in it.
  write_text(folder("torn") / ".session.json.tmp-9-9", "{");
  fs::last_write_time(folder("torn") / ".session.json.tmp-9-9", old_time);
  // A folder with nothing in it is not this pass's to remove.
  fs::create_directories(folder("empty"));

  auto counts = recover_interrupted_recordings(root(), started);
  ASSERT_TRUE(counts) << counts.error().message();
  EXPECT_EQ(counts->temporaries, 4u);
  // Only "torn" counts: it became empty through this cleaning, whereas "empty" was so before and
  // stays.
  EXPECT_EQ(counts->empty_folders, 1u);
  for (const auto& path : stale) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(folder("kept") / ".todos.json.tmp-1-2"));
  EXPECT_TRUE(fs::exists(folder("kept") / "session.json"));
  EXPECT_FALSE(fs::exists(folder("torn")));
  EXPECT_TRUE(fs::exists(folder("empty")));
}

}  // namespace
}  // namespace quorvil::storage
