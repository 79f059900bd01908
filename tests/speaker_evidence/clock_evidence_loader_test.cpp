// Binding a batch attempt's words to its archive, sealed clock and journal, or the one reason
// they cannot be.
#include <gtest/gtest.h>

#include <functional>

#include "core/sha256.h"
#include "speaker_evidence/clock_evidence_request.h"
#include "speaker_evidence/clock_files.h"
#include "support/clock_journal_builder.h"
#include "support/temp_dir.h"

namespace quorvil::speaker_evidence {
namespace clock_evidence_loader_test {

using testing::ClockRun;
using testing::SpanSignal;

// Writes a small recorded run to a temporary folder, builds a request that agrees with it and
// loads the evidence. The good case checks what the binding and the report take from the run, the
// journal and the words. The other tests alter the request, the files or the scans, and outcome
// reduces each result to one word for comparison. The requests and their words share this attempt
// id, so a word with another id makes the words invalid.
constexpr std::string_view kAttempt = "2f1e0c1a-9b7d-4e55-8a0b-3c1d2e3f4a5b";

// Two spans of 16000 frames, each with a scan 1000000 µs long, give 32000 frames or two seconds. A
// caller can give the second scan another layout than the first. The run exists only in memory
// until write puts its files into a folder.
ClockRun two_second_run(observation::TeamsLayout second_layout = observation::TeamsLayout::Gallery,
                        bool unavailable_between = false) {
  ClockRun run;
  run.profile();
  run.span(16000, SpanSignal::Microphone).scan(1, 0, 1000000);
  // Start and end are both 1000000, so this scan has no length and lies exactly where the two
  // complete scans meet.
  if (unavailable_between) run.unavailable_scan(1, 1000000, 1000000);
  run.span(16000, SpanSignal::Microphone).scan(1, 1000000, 2000000, true, second_layout);
  run.stopped().seal();
  return run;
}

// Times are in microseconds: a start of 100000 is 0.1 s, which is frame 1600 of a run with 16000
// frames per second.
storage::WordInterval word(std::uint64_t ordinal, std::string speaker, std::uint64_t start, std::uint64_t end) {
  return {ordinal, {std::string(kAttempt), std::move(speaker)}, "word", start, end};
}

// Account, session, capture and archive come from the run itself, so they agree until a case
// breaks one of them. The folder is only named here, and the run must be written to it separately.
ClockEvidenceRequest request_for(const ClockRun& run, const std::filesystem::path& data) {
  ClockEvidenceRequest request;
  request.attempt_id = std::string(kAttempt);
  request.account_id = run.capture.account_id;
  request.session_id = run.capture.session_id;
  request.clock.capture = run.capture;
  request.archive = run.archive();
  request.metadata_persisted = true;
  request.data_dir = data;
  storage::WordTiming timing;
  timing.available = true;
  // One word falls in each of the two spans. speaker_1 speaks first, yet the loaded identities
  // start with speaker_0, so their order is not that of the words.
  timing.words = {word(0, "speaker_1", 100000, 400000), word(1, "speaker_0", 1200000, 1500000)};
  request.word_timing = timing;
  return request;
}

// A reason takes precedence over being bound, and only the first one is returned. "neither" makes
// a result visible that has no reason and is not bound either.
std::string outcome(const ArchiveClockEvidence& evidence) {
  if (evidence.reasons.empty()) return evidence.bound() ? "bound" : "neither";
  return std::string(attribution::fallback_reason_name(evidence.reasons.front()));
}

void edit_seal(const std::filesystem::path& data, std::string_view from, std::string_view to) {
  const auto path = data / clock_run_record_name(testing::kJournalRunId);
  std::string text = testing::read_file(path);
  const auto at = text.find(from);
  // Without this check a changed spelling in the seal would leave the file unedited, and the case
  // would then test a good seal.
  if (at == std::string::npos) throw std::runtime_error("not in the seal: " + std::string(from));
  text.replace(at, from.size(), to);
  testing::write_file(path, text);
}

TEST(ClockEvidenceLoaderTest, AGoodAttemptIsBoundToItsJournalWordsAndAudio) {
  testing::TempDir dir;
  const auto run = two_second_run();
  const auto journal = run.write(dir.path());
  const auto request = request_for(run, dir.path());
  const auto evidence = load_archive_clock_evidence(request);
  // The ASSERT ends the test if the evidence is not bound, because the binding is dereferenced
  // further down.
  ASSERT_EQ(outcome(evidence), "bound");
  ASSERT_EQ(evidence.identities.size(), 2u);
  EXPECT_EQ(evidence.identities[0].provider_speaker_id, "speaker_0");
  EXPECT_EQ(evidence.word_count, 2u);
  const auto& binding = *evidence.binding;
  EXPECT_EQ(binding.attempt_id, kAttempt);
  EXPECT_EQ(binding.account_id, 7);
  EXPECT_EQ(binding.capture_run_id, testing::kJournalRunId);
  EXPECT_EQ(binding.recording_generation, 3u);
  EXPECT_EQ(binding.frames, 32000u);
  EXPECT_EQ(binding.pcm_sha256, testing::kJournalPcm);
  // The digest covers the journal file's bytes, so the expected value is computed from the file
  // read back from disk.
  EXPECT_EQ(binding.journal_sha256, core::sha256_hex(testing::read_file(journal)));
  // The words are digested in their JSON form, so a change to how word timing is written changes
  // this digest too.
  EXPECT_EQ(binding.words_sha256, core::sha256_hex(*storage::word_timing_json(*request.word_timing)));
  ASSERT_TRUE(evidence.compatibility);
  EXPECT_EQ(evidence.compatibility->platform, storage::AppPlatform::Macos);
  EXPECT_EQ(evidence.compatibility->codec_path, "pcm_f32le");
  EXPECT_EQ(evidence.compatibility->clock_paths, std::vector{storage::ClockPath::Callback});
  EXPECT_EQ(evidence.clock_qualities, std::vector<std::uint8_t>{0});
  EXPECT_EQ(evidence.counts.spans, 2u);
  EXPECT_EQ(evidence.counts.complete_scans, 2u);
  ASSERT_TRUE(evidence.report);
  // There is one group for each of the two speakers.
  EXPECT_EQ(evidence.report->groups.size(), 2u);
  ASSERT_TRUE(evidence.clock);
  EXPECT_EQ(evidence.clock->adapter, "linux-atspi");
}

struct Case {
  std::string name;
  // Runs after the run has been written, so a case can change the request, or edit or delete files
  // in the folder.
  std::function<void(ClockEvidenceRequest&, const std::filesystem::path&)> change;
  std::string expected;
  bool identities = true;  // the result still names the attempt's groups
};

TEST(ClockEvidenceLoaderTest, EachStepThatFailsGivesItsOneReason) {
  // The written return type matters: without it the lambda would return a copy of the words, and
  // the edits made through it would be lost. The word timing must still be set when it is called.
  auto words = [](ClockEvidenceRequest& r) -> std::vector<storage::WordInterval>& { return r.word_timing->words; };
  // The limit of 100000 words is inclusive. resize fills up with copies of one word that has
  // ordinal 2 and equal start and end, so neither repeated ordinals nor words without length
  // prevent binding. The archive's 32000 frames last 2000000 µs: a word may end at 2000000 but not
  // at 2000001. A provider id may have 256 characters but not 257. Missing timing, another unit
  // and too many words leave no identities, while the later failures still name the groups.
  const std::vector<Case> cases = {
      {"no word timing", [](auto& r, auto&) { r.word_timing.reset(); }, "missing_words", false},
      {"another unit", [](auto& r, auto&) { r.word_timing->unit = "milliseconds"; }, "missing_words", false},
      {"100,000 words", [&](auto& r, auto&) { words(r).resize(100000, word(2, "speaker_0", 1600000, 1600000)); },
       "bound"},
      {"100,001 words", [&](auto& r, auto&) { words(r).resize(100001, word(2, "speaker_0", 1600000, 1600000)); },
       "resolver_resource_limit", false},
      {"metadata not persisted", [](auto& r, auto&) { r.metadata_persisted = false; }, "metadata_unavailable"},
      {"no account", [](auto& r, auto&) { r.account_id.reset(); }, "missing_archive"},
      {"no archive identity", [](auto& r, auto&) { r.archive.reset(); }, "missing_archive"},
      {"no data folder", [](auto& r, auto&) { r.data_dir.reset(); }, "missing_archive"},
      {"an incomplete clock",
       [](auto& r, auto&) {
         // A clock has either a capture or a reason why there is none, so the capture is removed
         // before the reason is set.
         r.clock.capture.reset();
         r.clock.reason = "incomplete_clock";
       },
       "incomplete_clock"},
      {"another account's capture", [](auto& r, auto&) { r.clock.capture->account_id = 8; }, "identity_mismatch"},
      {"a run id that is no UUID", [](auto& r, auto&) { r.clock.capture->capture_run_id = "run-1"; },
       "identity_mismatch"},
      {"two channels", [](auto& r, auto&) { r.archive->channels = 2; }, "identity_mismatch"},
      {"a short digest", [](auto& r, auto&) { r.archive->pcm_sha256.pop_back(); }, "identity_mismatch"},
      {"a word ending at the archive's end", [&](auto& r, auto&) { words(r).back().end = 2000000; }, "bound"},
      {"a word ending 1 µs later", [&](auto& r, auto&) { words(r).back().end = 2000001; }, "invalid_words"},
      {"a word with end equal to start", [&](auto& r, auto&) { words(r).back().end = words(r).back().start; }, "bound"},
      {"a word ending before its start", [&](auto& r, auto&) { words(r).back().end = 1; }, "invalid_words"},
      {"a blank provider id", [&](auto& r, auto&) { words(r)[0].identity.provider_speaker_id = "  "; },
       "invalid_words"},
      {"a 257-character provider id",
       [&](auto& r, auto&) { words(r)[0].identity.provider_speaker_id = std::string(257, 'a'); }, "invalid_words"},
      {"a 256-character provider id",
       [&](auto& r, auto&) { words(r)[0].identity.provider_speaker_id = std::string(256, 'a'); }, "bound"},
      {"a control character in a provider id",
       [&](auto& r, auto&) { words(r)[0].identity.provider_speaker_id = "speaker\x01"; }, "invalid_words"},
      {"a word of another attempt", [&](auto& r, auto&) { words(r)[0].identity.attempt_id = "other"; },
       "invalid_words"},
      {"no seal", [](auto&, auto& data) { std::filesystem::remove(data / clock_run_record_name(testing::kJournalRunId)); },
       "invalid_clock"},
      {"a seal claiming automatic eligibility",
       [](auto&, auto& data) { edit_seal(data, "\"automaticEligible\": false", "\"automaticEligible\": true"); },
       "identity_mismatch"},
      {"a journal name differing in case",
       [](auto&, auto& data) { edit_seal(data, ".jsonl", ".JSONL"); }, "identity_mismatch"},
      {"a seal with incomplete metadata",
       [](auto&, auto& data) { edit_seal(data, "\"metadataComplete\": true", "\"metadataComplete\": false"); },
       "incomplete_clock"},
      {"no journal",
       [](auto&, auto& data) { std::filesystem::remove(data / clock_journal_name(testing::kJournalRunId)); },
       "journal_unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Some cases delete or edit files, so each gets its own folder and a newly written run.
    testing::TempDir dir;
    const auto run = two_second_run();
    run.write(dir.path());
    auto request = request_for(run, dir.path());
    c.change(request, dir.path());
    const auto evidence = load_archive_clock_evidence(request);
    EXPECT_EQ(outcome(evidence), c.expected);
    EXPECT_EQ(evidence.identities.empty(), !c.identities);
    // The count is taken from the changed request and holds for failures too: 100001 words are
    // refused but still counted, and only a request without timing gives 0.
    EXPECT_EQ(evidence.word_count, request.word_timing ? request.word_timing->words.size() : 0u);
  }
}

// A reason stored with the attempt's timing or clock must come out as a fallback code. Several
// reasons may share a code, as invalid_word_timing and missing_provider_group both become
// invalid_words.
TEST(ClockEvidenceLoaderTest, EveryAttemptReasonIsTranslated) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"missing_archive_identity", "missing_archive"}, {"missing_clock", "missing_clock"},
      {"invalid_clock", "invalid_clock"},             {"incomplete_clock", "incomplete_clock"},
      {"archive_mismatch", "archive_mismatch"},       {"missing_word_timing", "missing_words"},
      {"invalid_word_timing", "invalid_words"},       {"word_outside_archive", "word_outside_archive"},
      {"missing_provider_group", "invalid_words"}};
  // Ties the table to the storage list, so a reason added there fails this test until it has a row
  // here.
  ASSERT_EQ(table.size(), storage::kEvidenceUnavailableReasons.size());
  testing::TempDir dir;
  // This run is never written and the folder stays empty. The stored reason must therefore be
  // reported before the missing seal is noticed, which would give invalid_clock.
  const auto run = two_second_run();
  for (const auto& [reason, code] : table) {
    SCOPED_TRACE(reason);
    auto timing_unavailable = request_for(run, dir.path());
    timing_unavailable.word_timing = storage::WordTiming{false, reason, {}, {}};
    EXPECT_EQ(outcome(load_archive_clock_evidence(timing_unavailable)), code);
    // Starts again from a good request, so that the reason comes from the clock alone and not from
    // the timing changed above.
    auto clock_unavailable = request_for(run, dir.path());
    clock_unavailable.clock = storage::ArchiveEvidence{std::nullopt, reason};
    EXPECT_EQ(outcome(load_archive_clock_evidence(clock_unavailable)), code);
  }
}

TEST(ClockEvidenceLoaderTest, ScansOfTwoLayoutsLeaveTheCaptureWithoutAKeyButTheEvidenceBound) {
  // The layouts differ in both rounds, so an unavailable scan between the two must not hide the
  // change.
  for (bool unavailable_between : {false, true}) {
    SCOPED_TRACE(unavailable_between);
    testing::TempDir dir;
    const auto run = two_second_run(observation::TeamsLayout::Roster, unavailable_between);
    run.write(dir.path());
    const auto evidence = load_archive_clock_evidence(request_for(run, dir.path()));
    EXPECT_EQ(outcome(evidence), "bound");
    // No single layout describes the capture, so it has no compatibility value, though its words
    // are still bound.
    EXPECT_FALSE(evidence.compatibility);
  }
  testing::TempDir dir;
  // Here both scans have the same layout. The unavailable scan between them is counted but does
  // not cost the capture its compatibility.
  const auto run = two_second_run(observation::TeamsLayout::Gallery, true);
  run.write(dir.path());
  const auto evidence = load_archive_clock_evidence(request_for(run, dir.path()));
  EXPECT_EQ(outcome(evidence), "bound");
  EXPECT_TRUE(evidence.compatibility);
  EXPECT_EQ(evidence.counts.unavailable_scans, 1u);
}

}  // namespace clock_evidence_loader_test
}  // namespace quorvil::speaker_evidence
