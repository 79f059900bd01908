// The seal of an archive clock when the journal is not whole or the worker is slow, and the
// readers of the index and of a sealed run record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "speaker_evidence/archive_clock.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::speaker_evidence {
namespace clock_seal_test {

// The files of a run are named after this id, so the tests find the journal and the record through
// it.
constexpr std::string_view kRun = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";

// Has to agree field by field with the identity open_clock() passes, since the readers compare the
// two.
RecordedCapture recorded() { return {7, "meeting-1", 3, std::string(kRun)}; }

// Throws because gtest's ASSERT macros need a function returning void; gtest reports the exception
// as a failure. The cast is needed since open() gives the general writer, while these tests reach
// for the clock's shared state and its unsealed flag.
std::shared_ptr<ArchiveClock> open_clock(const std::filesystem::path& data) {
  ArchiveClockFiles files;
  auto opened = files.open({7, "meeting-1", 3, std::string(kRun)}, data, capture::CaptureSource::Mix,
                           {capture::MonoClock::now(), 0}, 16000);
  if (!opened) throw std::runtime_error(opened.error().message);
  return std::dynamic_pointer_cast<ArchiveClock>(*opened);
}

// Carries no windows and has measurement_limit set, so the facts are present but hold no
// measurement.
capture::ArchiveObservation span(std::uint64_t first, std::uint64_t frames) {
  capture::ArchiveObservation out;
  out.first_frame = first;
  out.frames = frames;
  out.labels = {"callback-clock-uncalibrated"};
  out.facts.window_frames = 320;
  out.facts.measurement_limit = true;
  return out;
}

// Two bytes per frame, as for 16-bit mono: 320 frames make 640 bytes.
std::shared_ptr<capture::KeptPcm> kept_of(std::uint64_t frames) {
  auto kept = std::make_shared<capture::KeptPcm>();
  kept->append(std::vector<std::uint8_t>(frames * 2, 3));
  return kept;
}

std::string journal(const std::filesystem::path& data) {
  return testing::read_file(data / clock_journal_name(kRun));
}

std::optional<ClockSeal> seal_record(const std::filesystem::path& data) {
  return load_clock_seal(data / clock_run_record_name(kRun));
}

// In each case the run record is still written as "sealed"; what is missing shows in
// metadata_complete and in the journal's lack of a footer.
TEST(ArchiveClockSealTest, AnIncompleteJournalIsSealedWithoutFooterAndMetadataIncomplete) {
  struct Case {
    std::string name;
    std::uint64_t first_frame;   // of the one span offered
    std::uint64_t kept_frames;   // of the archive
    bool lost_span;              // the pipeline could not hand a span over
    bool identity;               // the archive's identity can be computed
  };
  // The offered span always has 320 frames. From frame 0 it ends one short of a 321-frame archive.
  // From frame 1 it ends exactly at 321, but frame 0 is uncovered, so a matching end is not
  // enough.
  for (const auto& c : {Case{"one frame more in the archive", 0, 321, false, true},
                        Case{"a first span starting at frame 1", 1, 321, false, true},
                        Case{"a lost span", 0, 320, true, true}, Case{"no archive identity", 0, 320, false, false}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto data = dir / "data";
    auto clock = open_clock(data);
    ASSERT_TRUE(clock->send_observation(span(c.first_frame, 320)));
    // Sets the flag by hand, although the span sent here was taken, so the flag alone must make
    // the seal incomplete.
    if (c.lost_span) clock->unsealed.store(true);
    // A null archive stands for an identity that cannot be computed; the record is then expected
    // without its archive part.
    testing::run(seal_archive_clock(clock, c.identity ? kept_of(c.kept_frames) : nullptr));
    auto sealed = seal_record(data);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->state, "sealed");
    EXPECT_FALSE(sealed->metadata_complete);
    EXPECT_EQ(sealed->archive.has_value(), c.identity);
    clock->stop_worker();  // a worker still waiting for its seal ends "interrupted"
    // The journal may be read only after the worker is done, otherwise a footer written late would
    // be missed. The flag is read under the clock's own mutex.
    ASSERT_TRUE(testing::wait_until([&] {
      std::lock_guard lock(clock->shared().mutex);
      return clock->shared().finished;
    }));
    EXPECT_EQ(journal(data).find("\"seal\""), std::string::npos);
  }
}

// A full pipe takes the place of the journal file, so the worker's first write blocks for as long
// as the test wants.
TEST(ArchiveClockSealTest, ASlowWorkerDoesNotHoldTheFinishPastTheBoundAndASecondSealWritesNothing) {
  testing::TempDir dir;
  const auto data = dir / "data";
  // The clock is built by hand below, without ArchiveClockFiles, so the folder for the run record
  // has to be made here.
  std::filesystem::create_directories(data);
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  ::fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK);
  const std::string block(65536, 'x');
  // Writes without blocking until the pipe takes no more. With Linux's usual capacity of 65536
  // bytes, the first write fills it and the second returns -1.
  while (::write(pipe_fds[1], block.data(), block.size()) > 0) {
  }
  ::fcntl(pipe_fds[1], F_SETFL, 0);  // the journal's writes now wait for a reader
  auto clock = std::make_shared<ArchiveClock>(capture::CaptureOrigin{capture::MonoClock::now(), 0}, recorded(), data,
                                              16000);
  // The descriptor's ownership goes to the writer, so the test closes just the reading end.
  ASSERT_TRUE(clock->start(JournalWriter(core::UniqueFd(pipe_fds[1]))));
  ASSERT_TRUE(clock->send_observation(span(0, 320)));
  const auto began = std::chrono::steady_clock::now();
  testing::run(seal_archive_clock(clock, kept_of(320), std::chrono::milliseconds(300)));
  // Two seconds against a bound of 300 ms leaves room for a loaded machine, yet still fails if the
  // seal waits for the blocked worker.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
  auto sealed = seal_record(data);
  ASSERT_TRUE(sealed);
  EXPECT_FALSE(sealed->metadata_complete);

  // With the record gone, a second seal that wrote anything would bring the file back.
  std::filesystem::remove(data / clock_run_record_name(kRun));
  testing::run(seal_archive_clock(clock, kept_of(320)));
  EXPECT_FALSE(std::filesystem::exists(data / clock_run_record_name(kRun)));
  // The reader drains the pipe: the worker that outlived the seal ends without harm.
  std::string drained(1 << 20, '\0');
  // Each poll empties up to 1 MiB from the pipe, which lets the blocked write go on, and then
  // looks whether the worker has finished.
  ASSERT_TRUE(testing::wait_until([&] {
    (void)::read(pipe_fds[0], drained.data(), drained.size());
    std::lock_guard lock(clock->shared().mutex);
    return clock->shared().finished;
  }));
  ::close(pipe_fds[0]);
}

TEST(ArchiveClockSealTest, TheIndexIsLoadedOnlyWhenItNamesTheExpectedMeetingsRun) {
  testing::TempDir dir;
  const auto data = dir.path();
  const auto expected = recorded();
  EXPECT_EQ(load_clock_index(data, expected).error(), ClockIndexProblem::Missing);
  // Builds an index with one thing wrong by editing the text. It swaps the manifest's file name up
  // to its closing quote, and turns the first "false", the value of automaticEligible, into
  // "true".
  auto index_with = [&](RecordedCapture capture, std::string manifest, bool eligible) {
    auto text = clock_index_text(capture);
    auto at = text.find("speaker-clock-");
    text.replace(at, text.find('"', at) - at, manifest);
    if (eligible) text.replace(text.find("false"), 5, "true");
    return text;
  };
  struct Case {
    std::string name;
    std::string text;
    bool valid;
  };
  auto other_meeting = expected;
  other_meeting.session_id = "meeting-2";
  auto not_a_uuid = expected;
  not_a_uuid.capture_run_id = "run-1";
  // Braces are another accepted spelling of a UUID, so this one must load while "run-1" must not.
  auto braced = expected;
  braced.capture_run_id = "{" + std::string(kRun) + "}";
  // The extra key is put in by dropping the opening brace and writing a new one with "x" behind
  // it. The padding of the oversized case is plain spaces, which JSON allows, so its size is the
  // one thing wrong.
  const std::vector<Case> cases = {
      {"the run's index", clock_index_text(expected), true},
      {"a braced run id", clock_index_text(braced), true},
      {"another run's record", index_with(expected, clock_run_record_name("2b4e28ba-2fa1-11d2-883f-0016d3cca427"), false),
       false},
      {"automatic eligibility", index_with(expected, clock_run_record_name(kRun), true), false},
      {"another meeting", clock_index_text(other_meeting), false},
      {"a run id that is no UUID", clock_index_text(not_a_uuid), false},
      {"a second value", clock_index_text(expected) + " {}", false},
      {"an extra key", "{\"x\":1," + clock_index_text(expected).substr(1), false},
      {"too large", clock_index_text(expected) + std::string(65537, ' '), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(data / "speaker-clock.json", c.text);
    auto loaded = load_clock_index(data, expected);
    EXPECT_EQ(loaded.has_value(), c.valid);
    if (!c.valid) {
      // Read in the failing case alone, since an expected that holds a value has no error to give.
      EXPECT_EQ(loaded.error(), ClockIndexProblem::Invalid);
    }
  }
  // The regular file must go first, because a symlink cannot be created over an existing name. The
  // link's target is a valid index, so the refusal is about the link.
  std::filesystem::remove(data / "speaker-clock.json");
  testing::write_file(data / "elsewhere.json", clock_index_text(expected));
  std::filesystem::create_symlink(data / "elsewhere.json", data / "speaker-clock.json");
  EXPECT_EQ(load_clock_index(data, expected).error(), ClockIndexProblem::Invalid);
}

// The eight are archive, automaticEligible, capture, clockCalibration, journal, metadataComplete,
// schemaVersion and state. A null archive still counts as present.
TEST(ArchiveClockSealTest, ARunRecordIsASealOnlyWithAllEightKeys) {
  testing::TempDir dir;
  const auto path = dir / "record.json";
  const ArchiveIdentity archive{16000, 1, 320, std::string(64, 'a')};
  struct Case {
    std::string name;
    std::string text;
    bool seal;
  };
  const auto incomplete = sealed_run_record_text(recorded(), archive, false);
  // The last two cases pin the size limit: padded with spaces to 65536 bytes the record loads,
  // with one byte more it does not.
  const std::vector<Case> cases = {
      {"sealed", sealed_run_record_text(recorded(), archive, true), true},
      {"metadata incomplete", incomplete, true},
      {"archive null", sealed_run_record_text(recorded(), std::nullopt, false), true},
      {"still recording", recording_run_record_text(recorded()), false},
      {"an extra key", "{\"x\":1," + incomplete.substr(1), false},
      {"a second value", incomplete + "{}", false},
      {"65537 bytes", incomplete + std::string(65537 - incomplete.size(), ' '), false},
      {"65536 bytes", incomplete + std::string(65536 - incomplete.size(), ' '), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(path, c.text);
    EXPECT_EQ(load_clock_seal(path).has_value(), c.seal);
  }
  // The loop's last record was the valid one of 65536 bytes, so the same content is refused here
  // just for being reached through a link.
  std::filesystem::create_symlink(path, dir / "link.json");
  EXPECT_FALSE(load_clock_seal(dir / "link.json"));
}


TEST(ArchiveClockSealTest, ABatchAttemptNamesTheRunTheIndexNamesOrSaysWhyNot) {
  testing::TempDir dir;
  const auto expected = recorded();
  auto other_generation = expected;
  other_generation.recording_generation = 4;
  struct Case {
    std::string name;
    std::optional<std::string> index;  // the index's text; none: no index
    std::optional<RecordedCapture> run;
    std::string reason;  // empty: captured
  };
  // Without a run the reason is "missing_clock" even though an index is there. An index that is
  // present but torn or from generation 4 instead of 3 gives "invalid_clock".
  const std::vector<Case> cases = {
      {"the run's index", clock_index_text(expected), expected, ""},
      {"no run (a retry or a recovered capture)", clock_index_text(expected), std::nullopt, "missing_clock"},
      {"no index", std::nullopt, expected, "missing_clock"},
      {"another recording's index", clock_index_text(other_generation), expected, "invalid_clock"},
      {"a torn index", clock_index_text(expected).substr(0, 40), expected, "invalid_clock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's index; removing a file that is not there is no error.
    std::filesystem::remove(dir / "speaker-clock.json");
    if (c.index) testing::write_file(dir / "speaker-clock.json", *c.index);
    const auto evidence = archive_evidence_of_run(dir.path(), c.run);
    EXPECT_EQ(evidence.capture.has_value(), c.reason.empty());
    if (c.reason.empty()) {
      EXPECT_EQ(evidence.capture, expected);
    } else {
      EXPECT_EQ(evidence.reason, c.reason);
    }
  }
}

}  // namespace clock_seal_test
}  // namespace quorvil::speaker_evidence
