// The capture check's records: the checkpoint's compact bytes and strict reader, the first
// run's pass rule, the capture report file and the phase a case publishes in it, and the
// fixture locale's pure parts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "sealed_case/ui_check_case.h"
#include "selfcheck/capture/capture_checkpoint.h"
#include "selfcheck/capture/capture_fixture_locale.h"
#include "selfcheck/capture/capture_phase.h"
#include "selfcheck/capture/capture_report.h"
#include "selfcheck/capture/recording_case_flow.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using recording::CaptureSource;

// A first run's report that its rule accepts for every source.
recording::Report accepted_report() {
  // Satisfies the rules of all three sources at once, so a test can spoil one field and know that
  // a refusal is due to that field.
  recording::Report r;
  r.passed = true;
  r.phase = "complete";
  r.source_matches = r.settings_restored = r.untouched_default = r.realtime_batch = r.live_before_finish = true;
  r.live_events = 3;
  // The smallest accepted number: the cases below refuse 15999 and accept 16000.
  r.captured_samples = 16000;
  r.rms_microunits = 100;
  r.system_playback_completed = r.mic_contribution_matches = r.summary_saved = r.wav_matches_capture = true;
  r.full_speech_quarters = 4;
  r.system_transcript_keywords = r.human_transcript_keywords = 2;
  r.summary_keywords = r.wav_files = 1;
  r.finish_succeeded = r.session_reloaded = r.persistence_matches = r.completed_state = r.cleanup_complete = true;
  // Exactly what a first run does: one capture started and one finish command sent.
  r.capture_starts = r.finish_commands = 1;
  return r;
}

CaptureCheckpoint checkpoint() {
  // The fields carry different values, so two of them swapped in writing or reading would show.
  // The report is left at its defaults, which fixes what an untouched report looks like in the
  // file.
  return CaptureCheckpoint{4242, 7, "meeting-1", CaptureSource::System, "t", "s", "w", recording::Report{}};
}

TEST(CaptureCheckpointTest, TheCheckpointIsWrittenCompactlyInItsOrderAndReadBackWhole) {
  const std::string bytes = serialize_capture_checkpoint(checkpoint());
  // The pieces join without any blank or line break between them. The comparison is by bytes, so a
  // field added, renamed or moved in the checkpoint or its report has to be changed here as well.
  EXPECT_EQ(bytes,
            R"({"pid":4242,"account":7,"session":"meeting-1","mode":"system","transcript":"t","summary":"s","wav":"w",)"
            R"("report":{"passed":false,"phase":"","sourceMatches":false,"settingsRestored":false,)"
            R"("untouchedDefault":false,"realtimeBatch":false,"liveBeforeFinish":false,"liveEvents":0,)"
            R"("capturedSamples":0,"rmsMicrounits":0,"systemPlaybackCompleted":false,"fullSpeechQuarters":0,)"
            R"("micContributionMatches":false,"systemTranscriptKeywords":0,"humanTranscriptKeywords":0,)"
            R"("summarySaved":false,"summaryKeywords":0,"wavFiles":0,"wavMatchesCapture":false,)"
            R"("finishSucceeded":false,"sessionReloaded":false,"persistenceMatches":false,"completedState":false,)"
            R"("freshProcessReadback":false,"cleanupComplete":false,"pauseResumeTested":false,"captureStarts":0,)"
            R"("finishCommands":0,"originalCaptureVerified":false}})");
  auto parsed = parse_capture_checkpoint(bytes);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(*parsed, checkpoint());
}

TEST(CaptureCheckpointTest, EveryKeyIsRequiredOnceAndNothingElseIsRead) {
  const std::string good = serialize_capture_checkpoint(checkpoint());
  const core::Json value = core::Json::parse(good);
  // Both helpers change a copy of the parsed checkpoint, so each row differs from the good text in
  // one member only.
  auto without = [&](const std::string& key) {
    core::Json changed = value;
    changed.erase(key);
    return changed.dump();
  };
  // Replaces the member if the key exists and adds it otherwise, so one helper serves both the
  // wrong types and the extra key.
  auto with = [&](const std::string& key, core::Json member) {
    core::Json changed = value;
    changed[key] = std::move(member);
    return changed.dump();
  };
  // The strictness has to reach into the nested report too, not only the outer object.
  core::Json inner_extra = value;
  inner_extra["report"]["extra"] = 1;
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // a part of the message, or empty
  };
  // A parsed object can't hold a key twice, so that row is made from text: the closing brace is
  // cut off and a second pid is appended. 4294967296 is 2 to the power of 32, one more than an
  // unsigned 32-bit pid can hold. The mode has to be a plain string: an object with "mix" as its
  // key is a wrong type, not another spelling.
  const std::vector<Case> cases = {
      {"an extra key", with("version", 1), "unknown field `version`, expected one of pid, account, session"},
      {"no wav", without("wav"), "missing field `wav`"},
      {"a key twice", good.substr(0, good.size() - 1) + R"(,"pid":1})", "duplicate key"},
      {"text after it", good + " x", ""},
      {"a mode of another word", with("mode", "both"), ""},
      {"a mode as an object", with("mode", core::Json{{"mix", nullptr}}), "invalid type of `mode`"},
      {"a negative pid", with("pid", -1), "invalid type of `pid`"},
      {"a pid beyond 32 bits", with("pid", 4294967296ULL), "invalid type of `pid`"},
      {"a text account", with("account", "7"), "invalid type of `account`"},
      {"an unknown key in its report", inner_extra.dump(), "extra"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_capture_checkpoint(c.text);
    // Stops the test here if a text is accepted, because the next line reads an error that would
    // not exist.
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_NE(parsed.error().message.find(c.error), std::string::npos) << c.name << ": " << parsed.error().message;
  }
}

TEST(CaptureReportPassesTest, TheFirstRunPassesOnlyWhenCompleteAndAccepted) {
  // The unchanged report passes first; without that, the refusals below would prove nothing about
  // the changed field.
  EXPECT_TRUE(capture_report_passes(accepted_report(), CaptureSource::Mix));
  struct Case {
    std::string name;
    std::function<void(recording::Report&)> change;
    CaptureSource source;
    bool passes;
  };
  // The phase is compared exactly, so a capital or a blank at the end fails it. Some facts matter
  // only for certain sources: a microphone run needs no system playback, and a system run needs no
  // microphone contribution. A verified original belongs to a readback, so a first run that claims
  // one is refused.
  const std::vector<Case> cases = {
      {"phase Complete", [](auto& r) { r.phase = "Complete"; }, CaptureSource::Mix, false},
      {"phase with a blank", [](auto& r) { r.phase = "complete "; }, CaptureSource::Mix, false},
      {"not passed", [](auto& r) { r.passed = false; }, CaptureSource::Mix, false},
      {"15999 samples", [](auto& r) { r.captured_samples = 15999; }, CaptureSource::System, false},
      {"16000 samples", [](auto& r) { r.captured_samples = 16000; }, CaptureSource::System, true},
      {"microphone without the system playback",
       [](auto& r) {
         // Both playback facts are taken away together, 0 instead of 4 quarters and no completed
         // playback, and a microphone run still passes.
         r.full_speech_quarters = 0;
         r.system_playback_completed = false;
       },
       CaptureSource::Microphone, true},
      {"system without the microphone", [](auto& r) { r.mic_contribution_matches = false; }, CaptureSource::System,
       true},
      {"mix with the default touched", [](auto& r) { r.untouched_default = false; }, CaptureSource::Mix, false},
      {"a verified original in a first run", [](auto& r) { r.original_capture_verified = true; }, CaptureSource::System,
       false},
  };
  for (const auto& c : cases) {
    // Built anew for each row, so the changes do not add up.
    auto report = accepted_report();
    c.change(report);
    EXPECT_EQ(capture_report_passes(report, c.source), c.passes) << c.name;
  }
  // Has the flags of a readback and no finish command, but still one capture start. It is refused
  // even though everything else comes from the accepted report.
  auto readback = accepted_report();
  readback.fresh_process_readback = readback.original_capture_verified = true;
  readback.capture_starts = 1;
  readback.finish_commands = 0;
  EXPECT_FALSE(recording::recording_report_passed(readback, true, CaptureSource::Mix));
}

class CaptureReportFileTest : public ::testing::Test {
 protected:
  // Tests that install a case do so for the whole process. Without this clearing the next
  // installation would be refused.
  ~CaptureReportFileTest() override { sealed_case::clear_ui_check_case(); }
  testing::TempDir root;
};

TEST_F(CaptureReportFileTest, TheReportCarriesItsKeysInOrderAndTheReadbackWritesItsOwnFile) {
  auto record = parse_capture_case("recording-mix", root.path());
  ASSERT_TRUE(record);
  // Writes straight from the record it is given; no case has to be installed for that.
  ASSERT_TRUE(write_capture_report(*record));
  const std::string text = testing::read_file(root / "capture-report.json");
  // Fixes the exact layout: two blanks of indent, the keys in this order, a null result while
  // there is none, and no line break at the end. A fresh case starts in the phase "startup" with
  // its readiness flags false.
  EXPECT_EQ(text,
            "{\n  \"passed\": false,\n  \"phase\": \"startup\",\n  "
            "\"case\": \"recording-mix\",\n  \"readback\": false,\n"
            "  \"releaseBuild\": true,\n  \"isolatedState\": true,\n  "
            "\"privateWebview\": false,\n"
            "  \"authRestored\": false,\n  \"resourcesContained\": "
            "false,\n  \"sidecarStopped\": false,\n"
            "  \"result\": null\n}");
  struct stat entry {};
  ASSERT_EQ(::stat((root / "capture-report.json").c_str(), &entry), 0);
  // The mode also holds the file type, so it is masked down to the permission bits. Only the owner
  // may read or write the report.
  EXPECT_EQ(entry.st_mode & 0777, 0600u);

  auto readback = parse_capture_case("recording-system-readback", root.path());
  ASSERT_TRUE(readback);
  // The key "b" is put before "a" so that sorting would show: the result has to come back in the
  // order it was given.
  readback->result = core::Json{{"b", 1}, {"a", 2}};
  ASSERT_TRUE(write_capture_report(*readback));
  EXPECT_EQ(testing::read_file(root / "capture-report.json"), text);
  const auto value = core::Json::parse(testing::read_file(root / "capture-readback.json"));
  // The "-readback" ending is taken off the case name and appears only as the flag, so both runs
  // of a case carry the same name.
  EXPECT_EQ(value["case"], "recording-system");
  EXPECT_EQ(value["readback"], true);
  EXPECT_EQ(value["result"].dump(), R"({"b":1,"a":2})");
  // A word that names no source is not a case.
  EXPECT_FALSE(parse_capture_case("recording", root.path()));
}

TEST_F(CaptureReportFileTest, APhaseIsPublishedOnlyForTheCaseOfItsRoot) {
  // Nothing is installed yet, so there is no case whose phase could be published.
  EXPECT_EQ(record_capture_phase(root.path(), "recording_starting").error().message, "sealed_capture_required");
  ASSERT_TRUE(sealed_case::init_capture_check_state(*parse_capture_case("recording-mix", root.path())));
  // A second installation is refused even with the same word and root; the first record has to be
  // cleared before.
  EXPECT_FALSE(sealed_case::init_capture_check_state(*parse_capture_case("recording-mix", root.path())));
  struct Case {
    std::string phase;
    fs::path root;
    std::string code;  // empty: published
  };
  // Lowercase letters, digits and underscores make a phase; a capital, a hyphen or a blank is
  // refused. A slash at the end of the root still names the same root, while a directory below it
  // is a mismatch even with a well-formed phase.
  const std::vector<Case> cases = {
      {"Recording", root.path(), "fixed_phase_required"},
      {"recording-starting", root.path(), "fixed_phase_required"},
      {"recording starting", root.path(), "fixed_phase_required"},
      {"", root.path(), ""},
      {"recording_ready_2", root.path().string() + "/", ""},
      {"recording_elsewhere", root.path() / "other", "capture_root_mismatch"},
  };
  for (const auto& c : cases) {
    auto recorded = record_capture_phase(c.root, c.phase);
    EXPECT_EQ(recorded ? std::string() : recorded.error().message, c.code) << c.phase;
  }
  // The last row was refused after this phase had been published. Both the record and the file
  // still hold it, so a refusal changes neither.
  EXPECT_EQ(sealed_case::ui_check_case()->phase, "recording_ready_2");
  EXPECT_EQ(core::Json::parse(testing::read_file(root / "capture-report.json"))["phase"], "recording_ready_2");
}

TEST(CaptureFixtureLocaleTest, ThePrimaryLanguageBecomesEnglishAndAnEnglishFallbackMovesOnlyWithDualCalls) {
  settings::AsrTranscriptionSettings configured;
  // English becomes the primary language, so an English fallback would now equal it. With dual
  // calls it moves to ZhCn, and without them it stays English.
  configured.fallback_language = settings::AsrLanguage::En;
  configured.dual_call_enabled = true;
  auto dual = fixture_locale_settings(configured);
  EXPECT_EQ(dual.primary_language, settings::AsrLanguage::En);
  EXPECT_EQ(dual.fallback_language, settings::AsrLanguage::ZhCn);
  configured.dual_call_enabled = false;
  auto single = fixture_locale_settings(configured);
  EXPECT_EQ(single.fallback_language, settings::AsrLanguage::En);
  // A French fallback does not collide with the new primary, so it is kept even with dual calls
  // on.
  configured.fallback_language = settings::AsrLanguage::Fr;
  configured.dual_call_enabled = true;
  auto other = fixture_locale_settings(configured);
  EXPECT_EQ(other.fallback_language, settings::AsrLanguage::Fr);
  EXPECT_EQ(other.tier, configured.tier);
}

TEST(CaptureFixtureLocaleTest, TheIsolationHoldsOnlyForTheRootsOwnHomeAndWorkingDirectory) {
  const fs::path root = "/check/root";
  struct Case {
    std::string name;
    bool state, marker;
    fs::path home, support, working;
    bool isolated;
  };
  // Each refused row breaks one condition. The support directory has to lie below the home, so
  // being equal to it is not enough. The working directory has to be the root itself, not a
  // directory inside it. In the last row support does lie below its home, but that home is not the
  // root's own.
  const std::vector<Case> cases = {
      {"isolated", true, true, root / "home", root / "home/.local/share", root, true},
      {"a trailing slash", true, true, "/check/root/home/", root / "home/.local/share", "/check/root/", true},
      {"no state", false, true, root / "home", root / "home/.local/share", root, false},
      {"no marker", true, false, root / "home", root / "home/.local/share", root, false},
      {"another working directory", true, true, root / "home", root / "home/.local/share", root / "home", false},
      {"support equal to the home", true, true, root / "home", root / "home", root, false},
      {"support outside the home", true, true, root / "home", "/check/share", root, false},
      {"another home", true, true, "/home/user", "/home/user/.local/share", root, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_capture_locale_isolated(c.state, c.marker, root, c.home, c.support, c.working), c.isolated) << c.name;
  }
}

}  // namespace
}  // namespace quorvil::selfcheck
