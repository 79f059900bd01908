/*
 * Checks how a recording report is written, read back and judged, and how a capture source is read
 * and written. One helper builds a report that passes for a given source and another turns it into
 * the report of a readback process; the tests change single fields of these and expect the verdict
 * or the reader to notice. The verdict depends on three things together: the report, whether this
 * is the readback, and the source, so the same report can pass in one role and fail in another.
 */
#include "selfcheck/recording/recording_report.h"

#include <gtest/gtest.h>

namespace quorvil::selfcheck::recording {
namespace {

using core::Json;

// A recording run of `source` that passes.
Report passing(CaptureSource source) {
  // The flag tells the initial report whether the source is a mix. untouched_default is not set
  // anywhere below, so a passing mix relies on the value this call gives it.
  Report r = initial_recording_report(source == CaptureSource::Mix);
  r.passed = true;
  r.phase = "complete";
  r.source_matches = r.settings_restored = r.realtime_batch = r.live_before_finish = true;
  r.live_events = 3;
  r.captured_samples = 16000;
  // The lowest level known to pass here: the "silence" case lowers it to 99 and fails.
  r.rms_microunits = 100;
  r.summary_saved = true;
  r.summary_keywords = 1;
  r.wav_matches_capture = r.finish_succeeded = r.session_reloaded = r.persistence_matches = true;
  r.completed_state = r.cleanup_complete = true;
  r.wav_files = 1;
  // The two conditions overlap on purpose: System gets only the playback fields, Microphone only
  // the human ones, and Mix gets both.
  if (source != CaptureSource::Microphone) {
    r.system_playback_completed = true;
    r.full_speech_quarters = 4;
    r.system_transcript_keywords = 2;
  }
  if (source != CaptureSource::System) {
    r.mic_contribution_matches = true;
    r.human_transcript_keywords = 2;
  }
  r.capture_starts = r.finish_commands = 1;
  return r;
}

// The report comes in by value, so the caller's stays as it was. A readback only reads what was
// recorded, so its counts of starts and finish commands go back to 0 from the 1 that passing sets.
Report readback_copy(Report r) {
  r.fresh_process_readback = true;
  r.original_capture_verified = true;
  r.capture_starts = r.finish_commands = 0;
  return r;
}

TEST(RecordingReportTest, TheReportIsWrittenWithItsTwentyNineKeysInOrderAndReadBackStrictly) {
  const Report report = passing(CaptureSource::Mix);
  const Json json = serialize_recording_report(report);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  // The keys are not in alphabetical order, so this holds only while Json keeps the order of
  // insertion. Moving a field in the serializer breaks it even when no value changes.
  EXPECT_EQ(keys, (std::vector<std::string>{"passed",
                                            "phase",
                                            "sourceMatches",
                                            "settingsRestored",
                                            "untouchedDefault",
                                            "realtimeBatch",
                                            "liveBeforeFinish",
                                            "liveEvents",
                                            "capturedSamples",
                                            "rmsMicrounits",
                                            "systemPlaybackCompleted",
                                            "fullSpeechQuarters",
                                            "micContributionMatches",
                                            "systemTranscriptKeywords",
                                            "humanTranscriptKeywords",
                                            "summarySaved",
                                            "summaryKeywords",
                                            "wavFiles",
                                            "wavMatchesCapture",
                                            "finishSucceeded",
                                            "sessionReloaded",
                                            "persistenceMatches",
                                            "completedState",
                                            "freshProcessReadback",
                                            "cleanupComplete",
                                            "pauseResumeTested",
                                            "captureStarts",
                                            "finishCommands",
                                            "originalCaptureVerified"}));
  auto read = deserialize_recording_report(json.dump());
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, report);

  const std::string text = json.dump();
  // Four copies, each with one defect: a key gone, a key too many, a number given as a string, and
  // a negative count. The string "3" is not converted to 3.
  Json missing = json, unknown = json, wrong = json, negative = json;
  missing.erase("wavFiles");
  unknown["extra"] = 1;
  wrong["liveEvents"] = "3";
  negative["capturedSamples"] = -1;
  // A Json object cannot hold one key twice, so the text is edited instead: the closing brace is
  // cut off and a second "phase" added before a new one. The result is still well-formed JSON, and
  // the reader must refuse it rather than let one of the values win.
  const std::string repeated = text.substr(0, text.size() - 1) + R"(,"phase":"again"})";
  for (const auto& [bad, key] : std::vector<std::pair<std::string, std::string>>{{missing.dump(), "wavFiles"},
                                                                                 {unknown.dump(), "extra"},
                                                                                 {wrong.dump(), "liveEvents"},
                                                                                 {negative.dump(), "capturedSamples"},
                                                                                 {repeated, "phase"}}) {
    auto refused = deserialize_recording_report(bad);
    ASSERT_FALSE(refused) << key;
    // The message must name the offending key, so the right refusal is told apart from a failure
    // for some other reason.
    EXPECT_NE(refused.error().message.find(key), std::string::npos) << refused.error().message;
  }
}

TEST(RecordingReportTest, TheVerdictFollowsTheSourceAndTheProcess) {
  struct Case {
    std::string name;
    Report report;
    bool readback;
    CaptureSource source;
    bool passed;
  };
  // Takes the report by value, changes that copy and returns it, so each case differs from a
  // passing report in just the fields its lambda sets.
  auto with = [](Report r, auto change) {
    change(r);
    return r;
  };
  // The readback flag works both ways. A readback copy fails as soon as capture_starts is 1, and
  // the recording run's own report, with its one start and one finish, fails when judged as a
  // readback. pause_resume_tested is the field that may change without touching the verdict.
  const Case cases[] = {
      {"system", passing(CaptureSource::System), false, CaptureSource::System, true},
      {"microphone without playback", passing(CaptureSource::Microphone), false, CaptureSource::Microphone, true},
      {"mix", passing(CaptureSource::Mix), false, CaptureSource::Mix, true},
      {"three quarters", with(passing(CaptureSource::System), [](Report& r) { r.full_speech_quarters = 3; }), false,
       CaptureSource::System, false},
      {"mix not the default", with(passing(CaptureSource::Mix), [](Report& r) { r.untouched_default = false; }), false,
       CaptureSource::Mix, false},
      {"readback copy", readback_copy(passing(CaptureSource::Mix)), true, CaptureSource::Mix, true},
      {"readback with a start",
       with(readback_copy(passing(CaptureSource::Mix)), [](Report& r) { r.capture_starts = 1; }), true,
       CaptureSource::Mix, false},
      {"the recording run's copy in the readback", passing(CaptureSource::Mix), true, CaptureSource::Mix, false},
      {"pause and resume play no part",
       with(passing(CaptureSource::System), [](Report& r) { r.pause_resume_tested = true; }), false,
       CaptureSource::System, true},
      {"silence", with(passing(CaptureSource::System), [](Report& r) { r.rms_microunits = 99; }), false,
       CaptureSource::System, false},
      {"no cleanup", with(passing(CaptureSource::System), [](Report& r) { r.cleanup_complete = false; }), false,
       CaptureSource::System, false},
      {"one human keyword",
       with(passing(CaptureSource::Microphone), [](Report& r) { r.human_transcript_keywords = 1; }), false,
       CaptureSource::Microphone, false},
  };
  for (const auto& c : cases) EXPECT_EQ(recording_report_passed(c.report, c.readback, c.source), c.passed) << c.name;
}

TEST(CaptureSourceTest, TheSourceIsReadAsItsNameOrAnObjectOfItsNameAndWrittenFromTheSystemFlag) {
  EXPECT_EQ(deserialize_capture_source(Json("microphone")).value(), CaptureSource::Microphone);
  // A source may also come as an object with the name as its single key and null as the value.
  EXPECT_EQ(deserialize_capture_source(Json{{"mix", nullptr}}).value(), CaptureSource::Mix);
  // Refused in turn: an unknown name, a value other than null, two names at once, and a number.
  for (const Json& bad : {Json("speaker"), Json{{"mix", 1}}, Json{{"mix", nullptr}, {"system", nullptr}}, Json(2)}) {
    EXPECT_FALSE(deserialize_capture_source(bad)) << bad.dump();
  }
  Json map = Json::object();
  // The flag knows two outcomes, true for system and false for mix, so the microphone cannot be
  // written this way. The key is the caller's choice, and both spellings go into the same object.
  serialize_check_capture_source(map, "captureSource", true);
  serialize_check_capture_source(map, "capture_source", false);
  EXPECT_EQ(map, (Json{{"captureSource", "system"}, {"capture_source", "mix"}}));
}

}  // namespace
}  // namespace quorvil::selfcheck::recording
