// The archive clock of a capture run: its three files byte for byte, the worker's chunks,
// scan samples and uncertainty, and the seal with its failures.
#include "speaker_evidence/archive_clock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "capture/meeting_observation.h"
#include "core/sha256.h"
#include "observation/participant_observation.h"
#include "speaker_evidence/compact_chunk.h"
#include "support/answering_supervisor.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::speaker_evidence {
namespace clock_test {

using capture::ArchiveObservation;
using capture::InputFacts;
using capture::SideInterval;

// The expected texts below spell this id out, so changing it means changing them as well.
constexpr std::string_view kRun = "0f8fad5b-d9cb-469f-a165-70867728950e";

capture::CaptureIdentity run_identity() { return {7, "meeting-1", 3, std::string(kRun)}; }

// Opens at 16000 samples a second with the origin set to now. The result is cast to the concrete
// clock because the tests use its sink and flags. A failed opening throws, since a function that
// returns a value cannot use ASSERT.
std::shared_ptr<ArchiveClock> open_clock(const std::filesystem::path& data, capture::CaptureSource source =
                                                                              capture::CaptureSource::System) {
  ArchiveClockFiles files;
  auto opened = files.open(run_identity(), data, source, {capture::MonoClock::now(), 0}, 16000);
  if (!opened) throw std::runtime_error(opened.error().message);
  return std::dynamic_pointer_cast<ArchiveClock>(*opened);
}

// An available side with an interval in the given epoch; start and end are in microseconds since
// the capture's origin, the unit the journal's header names.
SideInterval interval(std::uint64_t epoch, std::uint64_t start, std::uint64_t end) {
  SideInterval side;
  side.state = SideInterval::State::Available;
  side.interval = {epoch, start, end, capture::ChunkStatus::Native};
  return side;
}

// A span of `frames` frames with measured windows of 320 frames on both inputs.
ArchiveObservation span(std::uint64_t first, std::uint64_t frames, std::size_t windows = 1) {
  ArchiveObservation out;
  out.first_frame = first;
  out.frames = frames;
  out.labels = {"callback-clock-uncalibrated"};
  out.facts.window_frames = 320;
  // Windows follow each other every 320 frames and the last is cut to what remains: 700 frames in
  // 3 windows give 320, 320 and 60. Each window must start within the span, because frames - i *
  // 320 is unsigned and would wrap to a huge number.
  for (std::size_t i = 0; i < windows; ++i) {
    capture::SourceWindow window;
    window.first_frame = static_cast<std::uint32_t>(i * 320);
    window.frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(320, frames - i * 320));
    window.microphone = InputFacts{InputFacts::Kind::Measured, 1.0, 0.5, window.frames, window.frames};
    window.loopback = InputFacts{InputFacts::Kind::Disabled};
    out.facts.windows.push_back(window);
  }
  return out;
}

// Two bytes per frame, each of value 1, so a test can compute the expected digest from a plain
// string of the same bytes.
std::shared_ptr<capture::KeptPcm> kept_of(std::uint64_t frames) {
  auto kept = std::make_shared<capture::KeptPcm>();
  std::vector<std::uint8_t> bytes(frames * 2, 1);
  kept->append(bytes);
  return kept;
}

// getline drops the line ends, so a missing final newline does not show here; the byte test checks
// the raw file for it.
std::vector<std::string> journal_lines(const std::filesystem::path& data) {
  std::istringstream in(testing::read_file(data / clock_journal_name(kRun)));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Gives the number of spans in each chunk, in journal order. Header, observation rows and footer
// are passed over.
std::vector<std::size_t> chunk_sizes(const std::vector<std::string>& lines) {
  std::vector<std::size_t> sizes;
  for (const auto& line : lines) {
    if (!line.starts_with("{\"sourceChunk\":\"")) continue;
    // The opening {"sourceChunk":" is 16 characters long and the closing quote and brace are 2, so
    // the encoded text is the line's length less 18.
    auto text = line.substr(16, line.size() - 18);
    auto spans = decode_compact_chunk(text, 16000);
    // A chunk that cannot be decoded fails the test; leaving it out would look like a smaller
    // number of chunks.
    if (!spans) throw std::runtime_error(spans.error().message);
    sizes.push_back(spans->size());
  }
  return sizes;
}

// Returns the run record in whatever state it is: "recording" straight after the opening, "sealed"
// once seal() has run.
std::string sealed_record(const std::filesystem::path& data) {
  return testing::read_file(data / clock_run_record_name(kRun));
}

void seal(const std::shared_ptr<ArchiveClock>& clock, std::shared_ptr<capture::KeptPcm> kept,
          std::chrono::milliseconds limit = kSealWait) {
  testing::run(seal_archive_clock(clock, std::move(kept), limit));
}

// Indented as a value one level deep, the way it stands in the index and the run record. The
// journal's header has the same four fields without spaces, so that test writes them out
// separately.
constexpr std::string_view kCaptureJson =
    "{\n    \"accountId\": 7,\n    \"captureRunId\": \"0f8fad5b-d9cb-469f-a165-70867728950e\",\n"
    "    \"recordingGeneration\": 3,\n    \"sessionId\": \"meeting-1\"\n  }";

// The comparisons follow the life of a run: the index and the "recording" record exist as soon as
// the clock is open, while the footer and the "sealed" record come with the seal.
TEST(ArchiveClockFilesTest, TheIndexTheRunRecordsAndTheJournalAreWrittenByteForByte) {
  testing::TempDir dir;
  const auto data = dir / "data";
  auto clock = open_clock(data);
  EXPECT_EQ(testing::read_file(data / "speaker-clock.json"),
            "{\n  \"automaticEligible\": false,\n  \"capture\": " + std::string(kCaptureJson) +
                ",\n  \"manifest\": \"speaker-clock-0f8fad5b-d9cb-469f-a165-70867728950e.json\",\n"
                "  \"schemaVersion\": 1\n}");
  EXPECT_EQ(sealed_record(data), "{\n  \"automaticEligible\": false,\n  \"capture\": " + std::string(kCaptureJson) +
                                     ",\n  \"clockCalibration\": \"uncalibrated\",\n  \"schemaVersion\": 1,\n"
                                     "  \"state\": \"recording\"\n}");
  ASSERT_TRUE(clock->send_observation(span(0, 320)));
  auto kept = kept_of(320);
  // 320 frames of two bytes are 640 bytes, the same ones kept_of(320) appends.
  const std::string digest = core::sha256_hex(std::string(640, '\x01'));
  seal(clock, kept);

  const std::string archive = "{\"channels\":1,\"frames\":320,\"pcmSha256\":\"" + digest + "\",\"sampleRate\":16000}";
  const auto lines = journal_lines(data);
  // The header, one chunk for the one span, and the footer. The span was far from filling a chunk,
  // so it is the seal that had it written.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "{\"capture\":{\"accountId\":7,\"captureRunId\":\"0f8fad5b-d9cb-469f-a165-70867728950e\","
            "\"recordingGeneration\":3,\"sessionId\":\"meeting-1\"},\"channels\":1,\"clockCalibration\":"
            "\"uncalibrated\",\"sampleRate\":16000,\"schemaVersion\":3,\"tickUnit\":\"microseconds-since-capture-origin\"}");
  EXPECT_TRUE(lines[1].starts_with("{\"sourceChunk\":\""));
  // No observation sink was used and the observed flag was not set, hence attached and
  // producerStopped are false. recordsComplete is still true, because no record was lost.
  EXPECT_EQ(lines[2], "{\"automaticEligible\":false,\"metadataComplete\":true,\"seal\":" + archive +
                          ",\"teamsObservations\":{\"attached\":false,\"clockCalibration\":\"uncalibrated\","
                          "\"producerStopped\":false,\"recordsComplete\":true}}");
  EXPECT_TRUE(testing::read_file(data / clock_journal_name(kRun)).ends_with("}\n"));
  EXPECT_EQ(sealed_record(data),
            "{\n  \"archive\": {\n    \"channels\": 1,\n    \"frames\": 320,\n    \"pcmSha256\": \"" + digest +
                "\",\n    \"sampleRate\": 16000\n  },\n  \"automaticEligible\": false,\n  \"capture\": " +
                std::string(kCaptureJson) +
                ",\n  \"clockCalibration\": \"uncalibrated\",\n"
                "  \"journal\": \"speaker-clock-0f8fad5b-d9cb-469f-a165-70867728950e.jsonl\",\n"
                "  \"metadataComplete\": true,\n  \"schemaVersion\": 1,\n  \"state\": \"sealed\"\n}");
  const auto read = load_clock_seal(data / clock_run_record_name(kRun));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->metadata_complete);
  // The identity read back has to equal the one computed from the kept audio, so neither the
  // frames nor the digest changed on the way through the file.
  EXPECT_EQ(read->archive, kept->archive_identity(16000));
}

TEST(ArchiveClockFilesTest, AMicrophoneCaptureOrARefusedIdentityOpensNoClock) {
  testing::TempDir dir;
  ArchiveClockFiles files;
  // Success with a null writer, not an error: a caller must check the pointer as well as the
  // result. Not even the data folder is created.
  auto none = files.open(run_identity(), dir / "data", capture::CaptureSource::Microphone, {}, 16000);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir / "data"));
  struct Case {
    capture::CaptureIdentity identity;
    std::uint32_t rate;
  };
  // In turn a sample rate of 0, no account, an account of 2^63, which is one past the largest
  // signed 64-bit number, and an empty session id. All four give the same message.
  for (const auto& c : {Case{run_identity(), 0}, Case{{std::nullopt, "m", 1, std::string(kRun)}, 16000},
                        Case{{std::uint64_t{1} << 63, "m", 1, std::string(kRun)}, 16000},
                        Case{{7, "", 1, std::string(kRun)}, 16000}}) {
    auto refused = files.open(c.identity, dir / "data", capture::CaptureSource::Mix, {}, c.rate);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "archive clock identity unavailable");
  }
  // The journal of a run is created once: a second opening of the same run finds it.
  auto first = open_clock(dir / "data");
  // The source differs from the first opening, System there and Mix here, but the run id is the
  // same and so is the journal's name.
  auto again = files.open(run_identity(), dir / "data", capture::CaptureSource::Mix, {}, 16000);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "archive clock journal unavailable");
}

// A clock dropped without a seal (a recording torn down) has its worker take what waited and
// end before it is gone (the full chunk written, the rest left unsealed), so that nothing of
// it runs on while the process exits.
TEST(ArchiveClockFilesTest, ADroppedClocksWorkerEndsBeforeTheClockIsGone) {
  testing::TempDir dir;
  auto clock = open_clock(dir / "data");
  // 300 spans are one full chunk of 256 and 44 that wait for more.
  for (std::uint64_t i = 0; i < 300; ++i) ASSERT_TRUE(clock->send_observation(span(i * 320, 320)));
  // Dropping the pointer must not return before the worker has ended, which is why the journal is
  // read next without any wait. The 44 waiting spans are not in it.
  clock.reset();
  EXPECT_EQ(chunk_sizes(journal_lines(dir / "data")), (std::vector<std::size_t>{256}));
}

// The same 300 spans as for the dropped clock, but here the seal writes the waiting 44 as a chunk
// of their own. The spans cover all 96000 frames, so the metadata is complete.
TEST(ArchiveClockFilesTest, SpansGoInChunksOf256AndThoseThatWaitAreWrittenAtTheSeal) {
  testing::TempDir dir;
  auto clock = open_clock(dir / "data");
  for (std::uint64_t i = 0; i < 300; ++i) ASSERT_TRUE(clock->send_observation(span(i * 320, 320)));
  seal(clock, kept_of(300 * 320));
  EXPECT_EQ(chunk_sizes(journal_lines(dir / "data")), (std::vector<std::size_t>{256, 44}));
  EXPECT_TRUE(load_clock_seal(dir / "data" / clock_run_record_name(kRun))->metadata_complete);
}

// A chunk can end by size before it reaches 256 spans. Six estimates of 41338 make 248028 and a
// seventh would make 289366, so the seventh starts a new chunk.
TEST(ArchiveClockFilesTest, TheSeventhLargeSpanFlushesTheSixBeforeIt) {
  auto large = span(0, 256 * 320, 256);
  EXPECT_EQ(span_estimate(large), 41338u);
  testing::TempDir dir;
  auto clock = open_clock(dir / "data");
  for (std::uint64_t i = 0; i < 7; ++i) ASSERT_TRUE(clock->send_observation(span(i * 256 * 320, 256 * 320, 256)));
  seal(clock, kept_of(7 * 256 * 320));
  EXPECT_EQ(chunk_sizes(journal_lines(dir / "data")), (std::vector<std::size_t>{6, 1}));
}

// Each side's interval is compared with the same side's interval in the span before, so the order
// in which the spans are sent decides the result.
TEST(ArchiveClockFilesTest, TheWorkerAddsItsOwnUncertaintyAgainstEachInputsPreviousInterval) {
  testing::TempDir dir;
  auto clock = open_clock(dir / "data");
  struct Step {
    SideInterval microphone;
    SideInterval loopback;
    std::vector<std::string> added;
  };
  // In the third step the loopback starts at 40100 after an end at 40005. In the fourth its epoch
  // goes from 1 to 2, reported as an epoch change and not as a discontinuity, and the microphone
  // has no interval before it to compare. In the fifth the microphone starts at 120001 after
  // 120000, so a gap of one microsecond already counts.
  const std::vector<Step> steps = {
      {interval(1, 0, 20000), interval(1, 5, 20005), {}},
      {interval(1, 20000, 40000), interval(1, 20005, 40005), {}},             // both abut
      {SideInterval{}, interval(1, 40100, 60000), {"loopback-clock-discontinuity"}},
      {interval(1, 99999, 120000), interval(2, 60000, 80000), {"capture-epoch-change"}},  // mic absent before
      {interval(1, 120001, 140000), interval(2, 80000, 100000), {"microphone-clock-discontinuity"}},
  };
  std::uint64_t first = 0;
  for (const auto& step : steps) {
    auto s = span(first, 320);
    s.microphone = step.microphone;
    s.loopback = step.loopback;
    // Takes away the label span() put in, so what is read back came from the worker alone.
    s.labels.clear();
    ASSERT_TRUE(clock->send_observation(s));
    first += 320;
  }
  seal(clock, kept_of(first));
  const auto lines = journal_lines(dir / "data");
  // Five small spans share one chunk, which stands right after the header.
  auto spans = decode_compact_chunk(lines[1].substr(16, lines[1].size() - 18), 16000);
  ASSERT_TRUE(spans);
  ASSERT_EQ(spans->size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ((*spans)[i].uncertainty, steps[i].added) << i;
  // The side left unset in the third step comes back as absent, not as an interval of zeros.
  EXPECT_FALSE((*spans)[2].microphone);
}

// A roster scan that shows Kim Lo alone.
observation::CompleteScan kim_lo_scan() {
  observation::CompleteScan scan;
  scan.surface = 1;
  scan.layout = observation::TeamsLayout::Roster;
  // The empty optional is isSelf, written as null in the journal, and the last value is
  // handRaised.
  scan.participants = {{"Kim Lo", observation::ParticipantActivity::Active, std::nullopt, false}};
  return scan;
}

// Sent first by the tests that use it, since the profile row precedes the scans in the lines they
// expect.
void record_profile(observation::ObservationSink& sink) {
  observation::send_observation_record(
      sink, observation::ProfileObservation{"quorvil-roster-selectors-en-2025.01", "english-fragments-with-dom-tokens",
                                            observation::CaptureSource::System, false, std::nullopt});
}

// Ends the observation cleanly once every record was taken, seals an empty archive and gives
// the journal's lines.
std::vector<std::string> stop_seal_and_read(const std::shared_ptr<ArchiveClock>& clock,
                                            observation::ObservationSink& sink, const std::filesystem::path& data) {
  // The stop is recorded after all other records, so its row comes last before the footer.
  observation::record_observer_stopped(sink, true);
  // The count falls as the worker takes records. Waiting for zero keeps the seal from running
  // while some are still on their way.
  EXPECT_TRUE(testing::wait_until([&] { return sink.in_flight.load() == 0; }));
  // Makes the footer say attached:true; a clock on which this flag stays false says
  // attached:false.
  clock->observed.store(true);
  // These tests send no spans, so an archive of 0 frames is what matches them.
  seal(clock, kept_of(0));
  return journal_lines(data);
}

// Eight lines are expected: header, profile, full scan, gap, two samples, the observer's stop and
// the footer. The gap at 25 lies between equal scans and does not cause the result to be written
// again.
TEST(ArchiveClockFilesTest, ThreeEqualScansGiveOneRowAndTwoSamplesAndAGapChangesNothing) {
  testing::TempDir dir;
  auto clock = open_clock(dir / "data");
  auto sink = clock->observation_sink();
  const auto scan = kim_lo_scan();
  record_profile(*sink);
  observation::send_observation_record(*sink, observation::ScanObservation{1, 1, 10, 20, scan});
  observation::send_observation_record(*sink, observation::GapObservation{1, 25, observation::GapReason::Paused});
  observation::send_observation_record(*sink, observation::ScanObservation{1, 1, 30, 40, scan});
  observation::send_observation_record(*sink, observation::ScanObservation{1, 1, 50, 60, scan});
  const auto lines = stop_seal_and_read(clock, *sink, dir / "data");
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[1],
            "{\"teamsObservation\":{\"adapter\":\"quorvil-roster-selectors-en-2025.01\",\"capture_source\":\"system\","
            "\"codec_path\":null,\"kind\":\"profile\",\"qualified\":false,\"selector_locale\":"
            "\"english-fragments-with-dom-tokens\"}}");
  EXPECT_EQ(lines[2],
            "{\"teamsObservation\":{\"end\":20,\"epoch\":1,\"kind\":\"scan\",\"result\":{\"build\":{\"kind\":"
            "\"unavailable\"},\"layout\":\"roster\",\"participants\":[{\"activity\":\"active\",\"handRaised\":false,"
            "\"isSelf\":null,\"name\":\"Kim Lo\"}],\"status\":\"complete\",\"surface\":1},\"start\":10,"
            "\"worker_generation\":1}}");
  EXPECT_EQ(lines[3], "{\"teamsObservation\":{\"at\":25,\"kind\":\"gap\",\"reason\":\"paused\",\"worker_generation\":1}}");
  // A sample repeats no result. It carries just the scan's numbers, the last two being its start
  // and end, and a reader has to take the result from the full row before it.
  EXPECT_EQ(lines[4], "{\"teamsSample\":[1,1,30,40]}");
  EXPECT_EQ(lines[5], "{\"teamsSample\":[1,1,50,60]}");
  EXPECT_EQ(lines[6], "{\"teamsObserverStopped\":{\"clean\":true}}");
  EXPECT_NE(lines[7].find("\"teamsObservations\":{\"attached\":true,\"clockCalibration\":\"uncalibrated\","
                          "\"producerStopped\":true,\"recordsComplete\":true}"),
            std::string::npos);
}

// A scan is sampled only when its result equals the last scan written in full.
TEST(ArchiveClockFilesTest, AScanWithAnotherResultMakesTheNextEqualScanFullAgain) {
  testing::TempDir dir;
  auto clock = open_clock(dir / "data");
  auto sink = clock->observation_sink();
  const auto first = kim_lo_scan();
  auto second = first;
  second.participants.push_back({"Sam Roe", observation::ParticipantActivity::Inactive, std::nullopt, false});
  record_profile(*sink);
  // By the rule above, the rows come out as full, sample, full, full, sample. The fourth scan
  // equals the first but not the third, which was the last one written in full.
  const observation::TeamsScan order[] = {first, first, second, first, first};
  // Start and end are 10 * i + 10 and 10 * i + 15, so the fifth scan has 50 and 55, the numbers
  // checked in its sample.
  for (std::uint64_t i = 0; i < std::size(order); ++i) {
    observation::send_observation_record(*sink, observation::ScanObservation{1, 1, 10 * i + 10, 10 * i + 15, order[i]});
  }
  const auto lines = stop_seal_and_read(clock, *sink, dir / "data");
  ASSERT_EQ(lines.size(), 9u);
  const bool sampled[] = {false, true, false, false, true};
  for (std::size_t i = 0; i < std::size(sampled); ++i) {
    EXPECT_EQ(lines[2 + i].starts_with("{\"teamsSample\":"), sampled[i]) << lines[2 + i];
  }
  EXPECT_EQ(lines[6], "{\"teamsSample\":[1,1,50,55]}");
}

TEST(ArchiveClockFilesTest, AnObservedCaptureJournalsTheProfileTheObserversRowsAndItsCleanStop) {
  testing::TempDir dir;
  // Held as the general writer because that is what the observation is started with; the seal
  // needs the concrete clock and casts it back.
  std::shared_ptr<capture::ArchiveClockWriter> clock = open_clock(dir / "data", capture::CaptureSource::Mix);
  auto supervisor = std::make_shared<testing::AnsweringSupervisor>();
  std::vector<observation::ParticipantsReading> readings;
  std::mutex mutex;
  observation::ParticipantObservation observation(supervisor, [&](const capture::CaptureIdentity& identity,
                                                                  const observation::ParticipantsReading& reading) {
    // The callback may run while the test goes on, so the readings are kept behind a mutex, taken
    // again for the final comparison.
    std::lock_guard lock(mutex);
    EXPECT_EQ(identity.session_id, "meeting-1");
    readings.push_back(reading);
  });
  capture::ParticipantReaderRequest request;
  request.state = std::make_shared<capture::CaptureGeneration>(2);
  request.pipeline_stop = std::make_shared<std::atomic<bool>>(false);
  clock->observed.store(true);
  auto running = observation.start_meeting_speakers_supervisor(clock, run_identity(), request);
  // Two scans are the least that show both forms, the first written in full and the next as a
  // sample.
  ASSERT_TRUE(testing::wait_until([&] { return supervisor->scans.load() >= 2; }));
  // Stopping comes before the seal, so the observer's clean stop is in the journal ahead of the
  // footer.
  testing::run(capture::stop_meeting_observation(running, capture::CaptureLimits{}));
  EXPECT_EQ(supervisor->stops.load(), 1);
  seal(std::dynamic_pointer_cast<ArchiveClock>(clock), kept_of(0));

  const auto lines = journal_lines(dir / "data");
  // How many samples follow depends on timing, so the count has just a lower bound and the last
  // two lines are addressed from the end.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[1],
            "{\"teamsObservation\":{\"adapter\":\"quorvil-roster-selectors-en-2025.01\",\"capture_source\":\"mix\","
            "\"codec_path\":\"microseconds_on_archived_pcm\",\"kind\":\"profile\",\"qualified\":false,"
            "\"selector_locale\":\"english-fragments-with-dom-tokens\"}}");
  EXPECT_TRUE(lines[2].starts_with("{\"teamsObservation\":{\"at\":")) << lines[2];
  // The time of the gap varies from run to run, so the row is checked by its beginning and its
  // end.
  EXPECT_TRUE(lines[2].ends_with("\"kind\":\"gap\",\"reason\":\"starting\",\"worker_generation\":0}}")) << lines[2];
  EXPECT_NE(lines[3].find("\"epoch\":1,\"kind\":\"scan\""), std::string::npos) << lines[3];
  EXPECT_TRUE(lines[4].starts_with("{\"teamsSample\":[1,1,")) << lines[4];
  EXPECT_EQ(lines[lines.size() - 2], "{\"teamsObserverStopped\":{\"clean\":true}}");
  EXPECT_NE(lines.back().find("\"teamsObservations\":{\"attached\":true,\"clockCalibration\":\"uncalibrated\","
                              "\"producerStopped\":true,\"recordsComplete\":true}"),
            std::string::npos);
  std::lock_guard lock(mutex);
  // The supervisor was scanned at least twice with the same outcome, yet one reading is expected.
  EXPECT_EQ(readings, (std::vector<observation::ParticipantsReading>{{"complete", 2}})) << "told once, not per scan";
}

// Holds every record it is offered, so that none is taken.
class HoldingChannel final : public observation::ObservationChannel {
 public:
  // Accepts the record but never lowers the sink's in_flight count, so every record offered goes
  // on counting as waiting.
  bool offer_observation(observation::ObservationRecord) override { return ++held, true; }
  bool offer_observer_stopped(bool) override { return true; }
  int held = 0;
};

// The limit is eight waiting records. The first half reaches it through a channel that takes
// nothing; the second sets the count directly, to see what the journal's footer says.
TEST(ArchiveClockFilesTest, TheNinthWaitingObservationIsDroppedAndTheFooterSaysRecordsAreIncomplete) {
  observation::ObservationSink holding;
  auto channel = std::make_shared<HoldingChannel>();
  holding.channel = channel;
  const observation::GapObservation gap{1, 5, observation::GapReason::Starting};
  for (int i = 0; i < 9; ++i) observation::send_observation_record(holding, gap);
  // The ninth never reaches the channel, so the sink itself dropped it and noted the loss.
  EXPECT_EQ(channel->held, 8);
  EXPECT_TRUE(holding.records_incomplete.load());

  testing::TempDir dir;
  auto clock = open_clock(dir / "data");
  auto sink = clock->observation_sink();
  // Setting the count by hand avoids a race with the worker, which could take real records before
  // the ninth was sent.
  sink->in_flight.store(8);  // eight wait
  observation::send_observation_record(*sink, gap);
  // Back to zero before the seal, since no record is in fact on its way. The note of the loss
  // remains and is what the footer reports.
  sink->in_flight.store(0);
  seal(clock, kept_of(0));
  EXPECT_NE(journal_lines(dir / "data").back().find("\"recordsComplete\":false"), std::string::npos);
}

}  // namespace clock_test
}  // namespace quorvil::speaker_evidence
