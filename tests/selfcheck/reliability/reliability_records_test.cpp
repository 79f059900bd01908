// The reliability check's records: the checkpoint's compact bytes and strict reader, the result
// file's pretty form, a stage proof's sorted value, the stage schedule, each kind's acceptance
// rule at its edges, the freshness of a root and its playback markers, and the cue and summary
// words.
#include "selfcheck/reliability/reliability_records.h"

#include <gtest/gtest.h>

#include "selfcheck/reliability/accepted_reports.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using Kind = ReliabilityKind;

// Both flags are tried for the four kinds, first unchanged and then with one change per row. A
// report built for a readback must be refused when judged as a first run, and the other way round,
// so the flag takes part in the judgement.
TEST(ReliabilityRecordsTest, EachKindsReportIsAcceptedAtItsEdgesOnly) {
  for (auto kind : {Kind::Soak, Kind::SoakSystem, Kind::SoakLong, Kind::Interruption}) {
    for (bool readback : {false, true}) {
      EXPECT_TRUE(reliability_report_accepts(accepted_reliability_report(kind, readback), readback, kind))
          << static_cast<int>(kind) << readback;
      // The report is built for one value of the flag and judged with the other; everything else
      // about it is acceptable, so the flag alone causes the refusal.
      EXPECT_FALSE(reliability_report_accepts(accepted_reliability_report(kind, readback), !readback, kind)) << static_cast<int>(kind);
    }
  }
  EXPECT_TRUE(reliability_report_passes(accepted_reliability_report(Kind::Soak, false), Kind::Soak));
  struct Case {
    std::string name;
    Kind kind;
    bool readback;
    std::function<void(ReliabilityReport&)> change;
    bool accepted;
  };
  // Sets the duration and the sample count together. The duration rows pass seconds * 16000, so
  // the audio is exactly as long as the run and the time limit is what decides. The 600 s rows
  // hold the time still and move the samples instead.
  const auto at = [](std::uint64_t seconds, std::uint64_t samples) {
    return [=](ReliabilityReport& r) {
      r.elapsed_seconds = seconds;
      r.captured_samples = samples;
    };
  };
  // A soak may last 600 to 630 s and a long one 1800 to 1830 s, both ends included: 630 passes,
  // 631 and 599 do not. At 600 s the nominal audio is 600 * 16000 = 9,600,000 samples, and the
  // accepted range is 5 percent to either side: 9,120,000 to 10,080,000. A long soak of 630 s
  // fails although a plain soak of that length passes, so the limits must be chosen by kind.
  const std::vector<Case> cases = {
      {"630 s", Kind::Soak, false, at(630, 630 * 16000), true},
      {"631 s", Kind::Soak, false, at(631, 631 * 16000), false},
      {"599 s", Kind::Soak, false, at(599, 599 * 16000), false},
      {"a long soak of 1800 s", Kind::SoakLong, false, at(1800, 1800 * 16000), true},
      {"a long soak of 1830 s", Kind::SoakLong, true, at(1830, 1830 * 16000), true},
      {"a long soak of 1831 s", Kind::SoakLong, false, at(1831, 1831 * 16000), false},
      {"a long soak of 630 s", Kind::SoakLong, false, at(630, 630 * 16000), false},
      {"600 s of 9,120,000 samples", Kind::Soak, false, at(600, 9120000), true},
      {"600 s of 9,119,999 samples", Kind::Soak, false, at(600, 9119999), false},
      {"600 s of 10,080,000 samples", Kind::Soak, false, at(600, 10080000), true},
      {"600 s of 10,080,001 samples", Kind::Soak, false, at(600, 10080001), false},
      {"a readback worker read back", Kind::Interruption, true, [](auto& r) { r.recovery_worker_reads = 1; }, false},
      {"a system soak without its source", Kind::SoakSystem, false, [](auto& r) { r.capture_source.reset(); }, false},
      {"a soak on mix", Kind::Soak, false, [](auto& r) { r.capture_source = CheckCaptureSource::Mix; }, false},
      {"a system soak's readback whose source matched", Kind::SoakSystem, true,
       [](auto& r) { r.source_matches = true; }, false},
      {"a system soak with the default untouched", Kind::SoakSystem, false, [](auto& r) { r.untouched_default = true; },
       false},
      {"nine stage proofs", Kind::Soak, false, [](auto& r) { r.stage_proofs.pop_back(); }, false},
      {"nine cue windows", Kind::Soak, false, [](auto& r) { r.cue_growth_windows = 9; }, false},
      {"a capture failure in a soak", Kind::Soak, false, [](auto& r) { r.capture_failure_events = 1; }, false},
      {"an interruption flag in a soak", Kind::Soak, false, [](auto& r) { r.fault_handled = true; }, false},
      {"one summary word of an interruption", Kind::Interruption, false, [](auto& r) { r.summary_keywords = 1; },
       false},
      {"an interruption without its failure event", Kind::Interruption, false,
       [](auto& r) { r.capture_failure_events = 0; }, false},
      {"an interruption loaded once", Kind::Interruption, false, [](auto& r) { r.session_loads = 1; }, false},
      {"nine live events", Kind::Soak, false, [](auto& r) { r.live_events = 9; }, false},
  };
  // The report is rebuilt for every row. As the unchanged report was accepted above, a refusal
  // here comes from the row's one change and not from what an earlier row left behind.
  for (const auto& c : cases) {
    auto report = accepted_reliability_report(c.kind, c.readback);
    c.change(report);
    EXPECT_EQ(reliability_report_accepts(report, c.readback, c.kind), c.accepted) << c.name;
  }
  auto incomplete = accepted_reliability_report(Kind::Soak, false);
  // The phase is compared as a whole string: one trailing space is enough to fail a report that
  // otherwise passes.
  incomplete.phase = "complete ";
  EXPECT_FALSE(reliability_report_passes(incomplete, Kind::Soak));
}

// A list of proofs is judged by position, time, sample count and quality together. The rows move
// one value of the last proof to an edge or just past it.
TEST(ReliabilityRecordsTest, StageProofsFollowTheirKindsScheduleAndQuality) {
  struct Case {
    std::string name;
    Kind kind;
    std::size_t stage;
    std::function<void(StageProof&)> change;
    bool good;
  };
  // A soak's stage is 60 s long, so it holds 960,000 samples, give or take 5 percent: 912,000 to
  // 1,008,000. Stage 3 is scheduled at 3 * 60 = 180 s and ends at 240 s, and its proof may be
  // taken up to 2 s later: 240,000 to 242,000 ms. A long soak's stage is 180 s, so its stage 1
  // ends at 360,000 ms, and a short stage's 960,000 samples are far too few for it. An
  // interruption's stage needs at least 16,000 samples, one second.
  const std::vector<Case> cases = {
      {"912,000 samples", Kind::Soak, 0, [](auto& p) { p.pcm_samples = 912000; }, true},
      {"1,008,000 samples", Kind::Soak, 0, [](auto& p) { p.pcm_samples = 1008000; }, true},
      {"911,999 samples", Kind::Soak, 0, [](auto& p) { p.pcm_samples = 911999; }, false},
      {"1,008,001 samples", Kind::Soak, 0, [](auto& p) { p.pcm_samples = 1008001; }, false},
      {"stage 3 at 240,000 ms", Kind::Soak, 3, [](auto& p) { p.elapsed_millis = 240000; }, true},
      {"stage 3 at 242,000 ms", Kind::Soak, 3, [](auto& p) { p.elapsed_millis = 242000; }, true},
      {"stage 3 at 242,001 ms", Kind::Soak, 3, [](auto& p) { p.elapsed_millis = 242001; }, false},
      {"stage 3 at 239,999 ms", Kind::Soak, 3, [](auto& p) { p.elapsed_millis = 239999; }, false},
      {"stage 3 scheduled at 120 s", Kind::Soak, 3, [](auto& p) { p.scheduled_seconds = 120; }, false},
      {"a long stage 1 at 360,000 ms", Kind::SoakLong, 1, [](auto& p) { p.elapsed_millis = 360000; }, true},
      {"a long stage 1 at 362,000 ms", Kind::SoakLong, 1, [](auto& p) { p.elapsed_millis = 362000; }, true},
      {"a long stage 1 at 362,001 ms", Kind::SoakLong, 1, [](auto& p) { p.elapsed_millis = 362001; }, false},
      {"a long stage 1 of a short stage's samples", Kind::SoakLong, 1, [](auto& p) { p.pcm_samples = 960000; }, false},
      {"an interruption scheduled at 5 s", Kind::Interruption, 0, [](auto& p) { p.scheduled_seconds = 5; }, false},
      {"two new cue matches", Kind::Soak, 0, [](auto& p) { p.new_cue_matches = 2; }, false},
      {"three quarters", Kind::Soak, 0, [](auto& p) { p.full_speech_quarters = 3; }, false},
      {"no live line", Kind::Interruption, 1, [](auto& p) { p.live_events = 0; }, false},
      {"an unfinished playback", Kind::Soak, 0, [](auto& p) { p.playback_completed = false; }, false},
      {"a quiet window", Kind::Interruption, 0, [](auto& p) { p.rms_microunits = 99; }, false},
      {"15,999 samples", Kind::Interruption, 0, [](auto& p) { p.pcm_samples = 15999; }, false},
  };
  for (const auto& c : cases) {
    std::vector<StageProof> proofs;
    // The list must begin at stage 0, so the stages before the tested one are added unchanged. For
    // stage 3 that gives proofs 0, 1, 2 and 3, and the change goes to the last.
    for (std::size_t i = 0; i <= c.stage; ++i) proofs.push_back(accepted_stage_proof(i, c.kind));
    c.change(proofs.back());
    EXPECT_EQ(stage_proofs_on_schedule(proofs, c.kind), c.good) << c.name;
  }
  // The third proof has index 3 where index 2 is due. A gap is refused, while the shorter list of
  // stages 0 and 1 is accepted: a run still under way has a valid beginning of the schedule, and
  // completeness is the report's matter.
  std::vector<StageProof> skipped = {accepted_stage_proof(0, Kind::Soak), accepted_stage_proof(1, Kind::Soak), accepted_stage_proof(3, Kind::Soak)};
  EXPECT_FALSE(stage_proofs_on_schedule(skipped, Kind::Soak));
  skipped.pop_back();
  EXPECT_TRUE(stage_proofs_on_schedule(skipped, Kind::Soak));
}

// Builds an equal value on every call, so the tests can compare a parsed checkpoint with a new
// one. Fields that are not set here keep their defaults, among them the report's capture source,
// which is why its key is absent from the bytes.
ReliabilityCheckpoint checkpoint() {
  ReliabilityCheckpoint c;
  c.pid = 4242;
  c.account = 7;
  c.kind = Kind::Interruption;
  c.manifest = "m";
  // One artifact has an interrupted prefix and the other has none, so both written forms are
  // covered: an object, and an explicit null.
  c.artifacts = {RecordingArtifact{"s1", "t", "u", "w", 16000, "p", 1, RecordingPrefix{8000, "x"}},
                 RecordingArtifact{"s2", "t2", "u2", "w2", 32000, "p2", 2, std::nullopt}};
  c.recovery = "r";
  c.report.phase = "complete";
  c.report.stage_proofs = {accepted_stage_proof(0, Kind::Interruption)};
  return c;
}

TEST(ReliabilityRecordsTest, TheCheckpointIsWrittenCompactlyInItsOrderAndReadBackStrictly) {
  const std::string bytes = serialize_reliability_checkpoint(checkpoint());
  // The keys are compared as text, because parsing would hide their order. A field moved in the
  // serializer, or a space added, breaks this test even where the parsed value would stay equal.
  const std::string head =
      R"({"version":2,"pid":4242,"account":7,"kind":"interruption","manifest":"m","artifacts":[)"
      R"({"session":"s1","transcript":"t","summary":"u","wav":"w","captured_samples":16000,"captured_prefix":"p",)"
      R"("cue_mask":1,"interrupted_prefix":{"samples":8000,"sha256":"x"}},)"
      R"({"session":"s2","transcript":"t2","summary":"u2","wav":"w2","captured_samples":32000,"captured_prefix":"p2",)"
      R"("cue_mask":2,"interrupted_prefix":null}],"recovery":"r","report":{"passed":false,"phase":"complete",)"
      R"("untouchedDefault":false,)";
  EXPECT_EQ(bytes.substr(0, head.size()), head);
  const std::string tail =
      R"("summaryKeywords":0,"stageProofs":[{"index":0,"scheduledSeconds":0,"elapsedMillis":9000,"pcmSamples":60000,)"
      R"("rmsMicrounits":900,"liveEvents":2,"newCueMatches":1,"fullSpeechQuarters":4,"playbackCompleted":true}]}})";
  // Must stop the test here: with fewer bytes than the tail, the unsigned subtraction below would
  // wrap round and substr would throw.
  ASSERT_GE(bytes.size(), tail.size());
  EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
  // An unset capture source is left out of the report, unlike the unset interrupted_prefix, which
  // is written as null. A field added to the report changes this count.
  EXPECT_EQ(core::Json::parse(bytes)["report"].size(), 52U);  // no capture source
  auto parsed = parse_reliability_checkpoint(bytes);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(*parsed, checkpoint());

  const core::Json value = core::Json::parse(bytes);
  // Edits a copy of the parsed value and writes it out again, so the changes do not add up from
  // one check to the next.
  auto changed = [&](const std::function<void(core::Json&)>& change) {
    core::Json copy = value;
    change(copy);
    return copy.dump();
  };
  // The recovery is the key that may be missing: it then reads as no value. The checks that follow
  // show that a missing cue_mask or stageProofs is an error and is not filled with a default.
  auto without_recovery = parse_reliability_checkpoint(changed([](auto& j) { j.erase("recovery"); }));
  ASSERT_TRUE(without_recovery) << without_recovery.error().message;
  EXPECT_EQ(without_recovery->recovery, std::nullopt);
  EXPECT_FALSE(parse_reliability_checkpoint(changed([](auto& j) { j["artifacts"][0].erase("cue_mask"); })));
  // Unknown keys are refused too, so a new field in the written form needs the reader changed with
  // it.
  EXPECT_FALSE(parse_reliability_checkpoint(changed([](auto& j) { j["extra"] = 1; })));
  EXPECT_FALSE(parse_reliability_checkpoint(changed([](auto& j) { j["report"].erase("stageProofs"); })));
  EXPECT_FALSE(parse_reliability_checkpoint(changed([](auto& j) { j["kind"] = "soak_short"; })));
  // 65536 is 2^16, one more than sixteen bits can hold. It has to be refused rather than cut down
  // to 0, which would be a mask without cues.
  EXPECT_FALSE(parse_reliability_checkpoint(changed([](auto& j) { j["artifacts"][0]["cue_mask"] = 65536; })));
  EXPECT_FALSE(parse_reliability_checkpoint(bytes + "x"));
  // Replaces the last brace with a second pid and a brace. This is done on the text because a
  // parsed object holds one value per key and could not carry the duplicate.
  EXPECT_FALSE(parse_reliability_checkpoint(bytes.substr(0, bytes.size() - 1) + R"(,"pid":1})"));
  // A kind as an object of its name, a proof as its values in order.
  auto other_forms = parse_reliability_checkpoint(changed([](auto& j) {
    j["kind"] = core::Json{{"interruption", nullptr}};
    // The nine values stand in the written order of the keys: index 0, scheduled second 0, 9000
    // ms, 60000 samples, 900 millionths, then 2 live events, 1 cue match, 4 quarters and the
    // playback flag. The result equals the checkpoint read from the keyed form.
    j["report"]["stageProofs"][0] = core::Json::array({0, 0, 9000, 60000, 900, 2, 1, 4, true});
  }));
  ASSERT_TRUE(other_forms) << other_forms.error().message;
  EXPECT_EQ(*other_forms, checkpoint());
  // The report is also readable by itself, and the key left out comes back as no value.
  auto report = parse_reliability_report(value["report"].dump());
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->capture_source, std::nullopt);
}

TEST(ReliabilityRecordsTest, TheResultIsPrettyInDeclaredOrderAndAProofsValueIsSorted) {
  testing::TempDir root(testing::memory_backed_parent());
  // The system soak is used because its report has a capture source; that key then comes first in
  // the file.
  auto report = accepted_reliability_report(Kind::SoakSystem, false);
  // One proof keeps the text short. The report would no longer be accepted with so few, yet it is
  // written: writing does not judge it.
  report.stage_proofs.resize(1);
  ASSERT_TRUE(write_reliability_result(root.path(), report));
  const std::string text = testing::read_file(root / "reliability-result.json");
  EXPECT_TRUE(text.starts_with("{\n  \"captureSource\": \"system\",\n  \"passed\": true,\n  \"phase\": \"complete\",\n"))
      << text;
  EXPECT_NE(text.find("  \"stageProofs\": [\n    {\n      \"index\": 0,\n      \"scheduledSeconds\": 0,\n"),
            std::string::npos);
  // The file ends at the closing brace, with no newline after it.
  EXPECT_EQ(text.back(), '}');
  // The keys are in alphabetical order here, not in the declared order of the result file. Stage 2
  // of a soak is scheduled at 2 * 60 = 120 s; its elapsed 180,500 ms is the window's end at 180 s
  // plus half a second, inside the 2 s allowed.
  EXPECT_EQ(stage_proof_value(accepted_stage_proof(2, Kind::Soak)).dump(),
            R"({"elapsedMillis":180500,"fullSpeechQuarters":4,"index":2,"liveEvents":2,"newCueMatches":1,)"
            R"("pcmSamples":960000,"playbackCompleted":true,"rmsMicrounits":900,"scheduledSeconds":120})");
  EXPECT_EQ(reliability_report_value(report)["stageProofs"][0], stage_proof_value(report.stage_proofs[0]));
}

TEST(ReliabilityRecordsTest, ARootIsFreshWithoutItsStateFilesAndMarkersCountOnlyWhenTheyLead) {
  testing::TempDir root(testing::memory_backed_parent());
  EXPECT_TRUE(reliability_root_is_fresh(root.path()));
  // The link points at nothing, yet the root is no longer fresh. The entry itself counts, so a
  // check that followed links would miss it.
  fs::create_symlink(root / "nowhere", root / "reliability-recovery-probe.json");
  EXPECT_FALSE(reliability_root_is_fresh(root.path()));
  fs::remove(root / "reliability-recovery-probe.json");
  // The probe link is gone by now, so the checkpoint file alone is what makes the root stale.
  testing::write_file(root / "reliability-checkpoint.json", "{}");
  EXPECT_FALSE(reliability_root_is_fresh(root.path()));

  EXPECT_TRUE(playback_markers_absent(root.path(), 0, 10));
  // Markers follow the opposite rule to the state files: a link that leads nowhere counts as
  // absent.
  fs::create_symlink(root / "nowhere", root / "reliability-playback-03-done.json");
  EXPECT_TRUE(playback_markers_absent(root.path(), 0, 10));
  testing::write_file(root / "reliability-playback-02-done.json", "{}");
  // The end of the range is left out: 0 to 2 looks at markers 00 and 01, so the file for 02 is not
  // seen until the range grows to 10.
  EXPECT_TRUE(playback_markers_absent(root.path(), 0, 2));
  EXPECT_FALSE(playback_markers_absent(root.path(), 0, 10));
  EXPECT_EQ(playback_marker_name(9), "reliability-playback-09-done.json");
}

TEST(ReliabilityRecordsTest, CuesAreWholeWordsAndSummaryWordsAreCountedOnce) {
  // Bits 0 and 2 stand for amber and cedar. Both words must be there, in upper or lower case, and
  // the comma and full stop end a word.
  EXPECT_TRUE(reliability_cues_present(0b101, "Amber, then CEDAR."));
  // Cedar is present, but amber is only the start of a longer word, so one of the two cues is
  // missing.
  EXPECT_FALSE(reliability_cues_present(0b101, "amberbirch and cedar"));
  // Bits 10, 11 and 12 are set. They ask for no word, so nothing is missing and the answer is
  // true.
  EXPECT_TRUE(reliability_cues_present(0b1110000000000, "bits above nine name no word"));
  // Bit 9 is juniper, the last cue that has a word, and a longer word beginning with it does not
  // count.
  EXPECT_FALSE(reliability_cues_present(0b1000000000, "juniperus"));
  EXPECT_EQ(count_reliability_summary_keywords("Alice will send the written RECAP on Friday"), 3U);
  // Summary words are matched more loosely than cues: the plural still counts.
  EXPECT_EQ(count_reliability_summary_keywords("fridays"), 1U);
  // Budget appears twice and counts once, lamps adds the second: the result is the number of
  // different words found, not of their occurrences.
  EXPECT_EQ(count_reliability_summary_keywords("BUDGET budget LAMPS"), 2U);
  EXPECT_EQ(count_reliability_summary_keywords(""), 0U);
}

}  // namespace
}  // namespace quorvil::selfcheck
