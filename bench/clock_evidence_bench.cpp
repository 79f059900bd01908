// Reading a two-hour meeting's clock journal back strictly (180,000 spans of two 20 ms
// windows, 14,400 roster scans, written by the archive clock's worker), attributing 20,000
// batch words to their sources over it, and the whole evidence loading of an attempt. The
// read's peak resident memory is printed. Then opening that meeting with an automatic speaker
// name resting on the attempt: verified from the process's cache, and from the signed record
// as a new process does (no cached verification, the key read from the store again).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "bench_size.h"
#include "core/runtime.h"
#include "speaker_evidence/archive_clock.h"
#include "speaker_evidence/clock_evidence_request.h"
#include "speaker_evidence/journal_reader.h"
#include "speaker_evidence/model_receipt.h"
#include "speaker_evidence/speaker_history_replay.h"
#include "speaker_evidence/speaker_history_signing.h"
#include "speaker_evidence/speaker_policy_replay.h"
#include "speaker_evidence/speaker_state.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "storage/batch_attempt_record.h"
#include "storage/file_replace.h"
#include "storage/speaker_names.h"
#include "storage/transcript_line.h"
#include "summary/automatic_names.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;

// The two counts describe the same length: 180,000 spans of 40 ms and 14,400 scans of 500 ms both
// make 7,200 seconds. Changing one without the other leaves part of the meeting without scans, or
// scans past its end.
const std::uint64_t kSpans = quorvil::bench::sized<std::uint64_t>(180000, 1200);
const std::uint64_t kScans = quorvil::bench::sized<std::uint64_t>(14400, 100);
const std::uint64_t kWords = quorvil::bench::sized<std::uint64_t>(20000, 200);
constexpr std::uint64_t kSpanFrames = 640;  // 40 ms at 16 kHz: two windows
const std::string kRun = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

capture::ArchiveObservation span(std::uint64_t index) {
  capture::ArchiveObservation out;
  out.first_frame = index * kSpanFrames;
  out.frames = kSpanFrames;
  out.labels = {"callback-clock-uncalibrated"};
  // Times here are in microseconds, 40,000 to a span, and both sides get the same interval. Each
  // span starts where the one before ended, in time as in frames, so the journal has no gaps.
  const std::uint64_t start = index * 40000;
  for (auto* side : {&out.microphone, &out.loopback}) {
    side->state = capture::SideInterval::State::Available;
    side->interval = {1, start, start + 40000, capture::ChunkStatus::Native};
  }
  out.facts.window_frames = 320;
  const bool remote = (index / 50) % 2 == 1;  // two seconds each in turn
  for (std::uint32_t w = 0; w < 2; ++w) {
    // The window's start is counted from the span's first frame, so the two windows, 0-319 and
    // 320-639, fill the span. In each window one side has nonzero measurements and the other
    // zeros, chosen by `remote`.
    out.facts.windows.push_back({w * 320, 320, {capture::InputFacts::Kind::Measured, remote ? 0.0 : 20.0, remote ? 0 : 0.5, 320, remote ? 0u : 320u},
                                 {capture::InputFacts::Kind::Measured, remote ? 20.0 : 0.0, remote ? 0.5 : 0, 320, remote ? 320u : 0u}, {}});
  }
  return out;
}

observation::ScanObservation scan(std::uint64_t index) {
  observation::CompleteScan result;
  result.surface = 1;
  result.build = observation::MacBundleVersion{"24.1", "2411"};
  result.participants = {{"Ana Ruiz", observation::ParticipantActivity::Inactive, true, false},
                         {"Bo Chen", observation::ParticipantActivity::Active, false, false},
                         {"Kim Lo", observation::ParticipantActivity::Inactive, false, false}};
  // Scan 3 covers 1.5 to 2.0 seconds, ending where scan 4 begins. The roster is the same in each
  // scan, with one participant active.
  return {1, 1, index * 500000, (index + 1) * 500000, result};
}

constexpr std::string_view kMeetingId = "meeting-bench";

struct Meeting {
  fs::path base;  // the account's folder
  fs::path data;
  // These values must equal the ones the journal is opened with in `meeting()`, since the
  // benchmarks pass this capture to the reader and to the evidence request.
  speaker_evidence::RecordedCapture capture{7, "meeting-bench", 1, kRun};
  storage::ArchiveIdentity archive;
};

// Written once for all benchmarks of the program.
const Meeting& meeting() {
  // The journal is produced through the real writer: open the clock, send the profile, interleave
  // spans with scans, record the observer's stop, then seal the clock against the audio. The
  // static initializer runs on the first call, so whichever benchmark comes first pays for it,
  // before its timed loop.
  static const Meeting written = [] {
    Meeting out;
    out.base = fs::temp_directory_path() / ("quorvil-evidence-bench-" + std::to_string(::getpid()));
    // A folder left by an earlier process with the same id would otherwise mix its files with this
    // run's.
    fs::remove_all(out.base);
    out.data = out.base / kMeetingId / "data";
    fs::create_directories(out.data);
    speaker_evidence::ArchiveClockFiles files;
    auto opened = files.open({7, "meeting-bench", 1, kRun}, out.data, capture::CaptureSource::Mix,
                             {capture::MonoClock::now(), 0}, 16000);
    auto clock = std::dynamic_pointer_cast<speaker_evidence::ArchiveClock>(opened.value());
    clock->observed.store(true);
    auto sink = clock->observation_sink();
    observation::send_observation_record(
        *sink, observation::ProfileObservation{"linux-atspi", "en-US", observation::CaptureSource::Mix, false, "pcm"});
    std::uint64_t next_scan = 0;
    for (std::uint64_t i = 0; i < kSpans; ++i) {
      // A span that is refused is offered again until it is taken, so none is missing from the
      // journal. The failure flag is cleared before each retry so that a passing refusal does not
      // stay recorded on the clock.
      while (!clock->send_observation(span(i))) {
        clock->shared().failure.store(false);
        std::this_thread::yield();
      }
      // One scan goes out per twelve spans, which is just enough: 180,000 / 12 gives 15,000
      // chances for 14,400 scans, and the small size gives 100 for 100. A larger divisor would
      // leave scans unsent.
      if (i % 12 == 0 && next_scan < kScans) {
        while (sink->in_flight.load() >= 8) std::this_thread::yield();
        // The wait above holds the sender to at most eight scans in flight, so the loop cannot
        // outrun the sink.
        observation::send_observation_record(*sink, scan(next_scan++));
      }
    }
    while (sink->in_flight.load() > 0) std::this_thread::yield();
    // The sink has been drained first, so the stop record follows all the scans.
    observation::record_observer_stopped(*sink, true);
    auto kept = std::make_shared<capture::KeptPcm>();
    // Two bytes a frame make 1,280 bytes per span, and one block is appended per span, so the kept
    // audio holds exactly as many frames as the spans describe.
    const std::vector<std::uint8_t> block(kSpanFrames * 2, 5);
    for (std::uint64_t i = 0; i < kSpans; ++i) kept->append(block);
    core::Runtime::global().block_on(speaker_evidence::seal_archive_clock(clock, kept), std::chrono::seconds(60)).value();
    // The archive identity is read back from the seal on disk, so later reads ask for the very
    // archive that the sealing recorded.
    out.archive = *speaker_evidence::load_clock_seal(out.data / speaker_evidence::clock_run_record_name(kRun))->archive;
    return out;
  }();
  // Declared after `written`, this static is destroyed before it, so the path is still alive when
  // the folder is removed at program exit.
  static const struct Removal {
    ~Removal() { fs::remove_all(written.base); }
  } removal;
  return written;
}

storage::WordTiming words(const std::string& attempt) {
  storage::WordTiming timing;
  timing.available = true;
  const std::uint64_t total_us = kSpans * 40000;
  // For the full size the step is 7,200,000,000 / 20,000 = 360,000 microseconds, so word 1 runs
  // from 361,000 to 540,000 and a pause follows each word.
  const std::uint64_t step = total_us / kWords;
  for (std::uint64_t i = 0; i < kWords; ++i) {
    const std::uint64_t start = i * step;
    // Two million microseconds are the 50 spans of one turn in `span()`, so the speakers alternate
    // in step with the sides. The start alone decides: word 44 starts at 15.84 s as speaker_1,
    // though it ends at 16.02 s, inside the next turn.
    const bool remote = (start / 2000000) % 2 == 1;
    timing.words.push_back({i, {attempt, remote ? "speaker_1" : "speaker_0"}, "word", start + 1000, start + step / 2});
  }
  return timing;
}

void BM_TwoHourJournalRead(benchmark::State& state) {
  const auto& m = meeting();
  for (auto _ : state) {
    auto read = speaker_evidence::read_clock_journal(m.data / speaker_evidence::clock_journal_name(kRun), m.capture,
                                                     m.archive);
    if (!read) state.SkipWithError(std::string(attribution::fallback_reason_name(read.error())).c_str());
    benchmark::DoNotOptimize(read);
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // This is the high-water mark of the whole process, in KiB on Linux, and it never falls. Writing
  // the meeting and any benchmark run earlier count towards it.
  state.counters["peak_rss_kib"] = static_cast<double>(usage.ru_maxrss);
  std::printf("journal read: peak resident memory %ld KiB\n", usage.ru_maxrss);
}
BENCHMARK(BM_TwoHourJournalRead)->Iterations(quorvil::bench::iterations(5))->Unit(benchmark::kMillisecond);

void BM_AttributeWordSources(benchmark::State& state) {
  const auto& m = meeting();
  auto journal = speaker_evidence::read_clock_journal(m.data / speaker_evidence::clock_journal_name(kRun), m.capture,
                                                      m.archive);
  if (!journal) {
    state.SkipWithError("the journal was not read");
    return;
  }
  std::vector<attribution::WordRecord> records;
  // Naming the member directly keeps the temporary word timing alive for the whole loop; going
  // through a function that returns a reference to it would not.
  for (const auto& word : words("attempt").words) records.push_back({word.identity, word.ordinal, word.start, word.end});
  for (auto _ : state) {
    auto report = attribution::attribute_word_sources(16000, records, *journal);
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_AttributeWordSources)->Iterations(quorvil::bench::iterations(10))->Unit(benchmark::kMillisecond);

void BM_LoadArchiveClockEvidence(benchmark::State& state) {
  const auto& m = meeting();
  speaker_evidence::ClockEvidenceRequest request;
  request.attempt_id = "6f1c2a9e-3b7d-4c1e-9a2f-0d5e8b7c6a41";
  request.account_id = 7;
  request.session_id = "meeting-bench";
  request.clock.capture = m.capture;
  request.archive = m.archive;
  request.metadata_persisted = true;
  request.data_dir = m.data;
  // The words carry the request's own attempt id, so their speaker identities belong to the
  // attempt being loaded.
  request.word_timing = words(request.attempt_id);
  for (auto _ : state) {
    auto evidence = speaker_evidence::load_archive_clock_evidence(request);
    if (!evidence.bound()) state.SkipWithError(std::string(attribution::fallback_reason_name(evidence.reasons[0])).c_str());
    benchmark::DoNotOptimize(evidence);
  }
}
BENCHMARK(BM_LoadArchiveClockEvidence)->Iterations(quorvil::bench::iterations(3))->Unit(benchmark::kMillisecond);

// The batch-model policy deriving the stored name again, bound to the evidence it loaded.
class StoredNamePolicy final : public speaker_evidence::SpeakerPolicyReplay {
 public:
  explicit StoredNamePolicy(storage::AutomaticAssignment stored) : m_stored(std::move(stored)) {}
  // This and the next method decline, which leaves `batch_model` as the one source of a name.
  std::optional<speaker_evidence::PolicyCandidates> source_inference(const attribution::ArchiveClockEvidence&, int) override {
    return std::nullopt;
  }
  std::optional<speaker_evidence::PolicyCandidates> batch_timeline(const attribution::ArchiveClockEvidence&, int) override {
    return std::nullopt;
  }
  std::optional<speaker_evidence::PolicyCandidates> batch_model(const attribution::ArchiveClockEvidence& evidence,
                                                                const storage::ModelReceipt&,
                                                                const std::optional<storage::WordTiming>&) override {
    // The candidates take the binding of the evidence passed in, not one stored with the name. The
    // dereference requires evidence that did bind.
    return speaker_evidence::PolicyCandidates{{m_stored}, *evidence.binding};
  }

 private:
  storage::AutomaticAssignment m_stored;
};

// The attempt's record and receipt, a transcript of one line per six seconds in the attempt's
// two speakers, and an automatic name for the first speaker bound to the attempt's evidence.
// Answers the stored assignment, or none when the evidence did not bind.
std::optional<storage::AutomaticAssignment> write_named_meeting(const Meeting& m) {
  // The id comes from the test provenance helper, and the record, receipt, words, lines and name
  // below all use it. One that differed would detach its part from the attempt.
  const std::string attempt = std::string(summary::testing::kAutomaticIdentity.attempt_id);
  storage::BatchAttemptRecord record;
  record.id = attempt;
  record.account_id = 7;
  record.session_id = std::string(kMeetingId);
  record.flow = "finish";
  record.archive = m.archive;
  record.clock.capture = m.capture;
  record.state.kind = storage::AttemptState::Kind::Succeeded;
  record.state.word_timing = words(attempt);
  record.metadata_persisted = true;
  const fs::path attempts = m.data / "batch-attempts";
  fs::create_directories(attempts);
  if (!storage::write_file_atomic(attempts / (attempt + ".json"), storage::batch_attempt_record_to_json(record).dump())) {
    return std::nullopt;
  }
  (void)storage::write_file_atomic(speaker_evidence::model_receipt_path(m.data, attempt),
                                   R"({"evidenceSha256":"ab12","useExcerpts":false,"verdict":{"assignments":[]}})");
  // The binding comes from loading the real evidence through the request built from this record,
  // so the name written below rests on the journal on disk.
  const auto evidence = speaker_evidence::load_archive_clock_evidence(speaker_evidence::clock_evidence_request(record, m.data));
  if (!evidence.binding) return std::nullopt;

  std::vector<storage::TranscriptLine> lines;
  // 180,000 spans of 40 ms make 7,200,000 ms, or 1,200 lines. Line times are in milliseconds,
  // unlike the microseconds of the words.
  for (std::uint64_t i = 0; i < kSpans * 40 / 6000; ++i) {
    storage::TranscriptLine line;
    line.id = "l" + std::to_string(i);
    line.timestamp = i * 6000;
    line.text = "We go through the next item on the list and agree on the owner.";
    line.speaker_identity = storage::SpeakerIdentity{attempt, i % 2 ? "speaker_1" : "speaker_0"};
    lines.push_back(std::move(line));
  }
  auto transcript = storage::serialize_transcript_lines_pretty(lines);
  if (!transcript || !storage::write_file_atomic(m.data / "transcript.json", *transcript)) return std::nullopt;

  auto provenance = summary::testing::current_automatic_provenance("Dana Li");
  // The name is stored as unverified, so an opening has to establish it from the evidence or from
  // a signed record.
  provenance.evidence_verified = false;
  provenance.binding = *evidence.binding;
  provenance.binding.session_id = std::string(kMeetingId);
  provenance.assignment.identity = storage::SpeakerIdentity{attempt, "speaker_0"};
  storage::SpeakerNames names;
  names.revision = 1;
  names.assignments.push_back({provenance.assignment.identity, storage::DecisionKind::Automatic, "Dana Li", provenance});
  if (!storage::write_file_atomic(m.data / "speaker_names.json", storage::serialize_speaker_names(names))) return std::nullopt;
  return provenance.assignment;
}

// Opens the meeting as its view does; false unless its first line carries the verified name.
bool open_named(const Meeting& m) {
  auto state = speaker_evidence::load_speaker_state(storage::StorageRoot::account(7, m.base), kMeetingId);
  return state && !state->lines.empty() && state->lines[0].speaker == "Dana Li";
}

// The first opening replays the evidence and signs the outcome; `body` then opens it again.
void open_verified_meeting(benchmark::State& state, bool new_process) {
  const auto& m = meeting();
  // The files are written once and shared by both benchmarks. An empty result is kept as well, so
  // a failure skips both.
  static const auto stored = write_named_meeting(m);
  if (!stored) {
    state.SkipWithError("the meeting's evidence did not bind");
    return;
  }
  auto secrets = std::make_shared<platform::MemorySecretStore>();
  speaker_evidence::install_speaker_history_secrets(secrets, "com.quorvil.bench");
  speaker_evidence::ScopedSpeakerPolicyReplay policy(std::make_shared<StoredNamePolicy>(*stored));
  // Verifications cached by an earlier benchmark are dropped, so this opening cannot be answered
  // from them.
  speaker_evidence::forget_verified_speaker_histories();
  if (!open_named(m) || !fs::exists(m.data / "speaker_history_verified.json")) {
    state.SkipWithError("the first opening did not verify the name");
    return;
  }
  for (auto _ : state) {
    if (new_process) {
      state.PauseTiming();
      speaker_evidence::forget_verified_speaker_histories();
      // The same store is installed again, so the key that signed the record can still be found. A
      // fresh store would not hold it. All this happens with the timer paused.
      speaker_evidence::install_speaker_history_secrets(secrets, "com.quorvil.bench");
      state.ResumeTiming();
    }
    if (!open_named(m)) state.SkipWithError("the name was not shown");
  }
  // The installed store is process-wide, so it is taken out again once the timed openings are
  // done.
  speaker_evidence::install_speaker_history_secrets(nullptr, "");
}

void BM_OpenVerifiedMeetingCached(benchmark::State& state) { open_verified_meeting(state, false); }
BENCHMARK(BM_OpenVerifiedMeetingCached)->Iterations(quorvil::bench::iterations(10))->Unit(benchmark::kMillisecond);

void BM_OpenVerifiedMeetingFromRecord(benchmark::State& state) { open_verified_meeting(state, true); }
BENCHMARK(BM_OpenVerifiedMeetingFromRecord)->Iterations(quorvil::bench::iterations(10))->Unit(benchmark::kMillisecond);

}  // namespace
