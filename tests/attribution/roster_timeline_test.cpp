// The roster timeline: one scripted meeting in every mode, then a table of single faults on a
// hand-made capture whose one clock span maps observer microseconds onto themselves.
#include "attribution/roster_timeline.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/speaker_evidence_script.h"

namespace quorvil::attribution {
namespace roster_timeline_test {
namespace {

using observation::ParticipantActivity;
using observation::Participant;

std::vector<std::string> rendered(const RosterTimeline& timeline) {
  std::vector<std::string> out;
  for (const auto& span : timeline.spans) {
    out.push_back(span.name + " " + std::to_string(span.start) + "-" + std::to_string(span.end));
  }
  return out;
}

testing::SpeakerScript meeting_script() {
  testing::SpeakerScript script;
  script.duration = 8'500'000;
  script.turns = {{"Ben", "spk_0", 0, 2'000'000},         {"Cleo", "spk_1", 2'500'000, 4'000'000},
                  {"Ben", "spk_0", 4'500'000, 4'800'000}, {"Cleo", "spk_1", 4'500'000, 4'800'000},
                  {"Cleo", "spk_1", 5'500'000, 5'800'000}, {"Ana", "spk_2", 6'500'000, 8'000'000}};
  return script;
}

TEST(RosterTimelineTest, EveryModeOnOneScript) {
  const auto evidence = testing::script_evidence(meeting_script());
  const std::vector<std::string> interleaved = {"Ben 4500000-4600000", "Cleo 4500000-4600000", "Ben 4600000-4700000",
                                                "Cleo 4600000-4700000", "Ben 4700000-4800000", "Cleo 4700000-4800000"};
  struct Case {
    TimelineMode mode;
    std::vector<std::string> spans;
  };
  std::vector<std::string> all = {"Ben 0-300000",        "Ben 500000-800000",   "Ben 1000000-1300000",
                                  "Ben 1500000-1800000", "Cleo 2500000-2800000", "Cleo 3000000-3300000",
                                  "Cleo 3500000-3800000"};
  all.insert(all.end(), interleaved.begin(), interleaved.end());
  all.push_back("Cleo 5500000-5800000");
  const Case cases[] = {
      {TimelineMode::PairedPolls,
       {"Ben 300000-500000", "Ben 800000-1000000", "Ben 1300000-1500000", "Cleo 2800000-3000000", "Cleo 3300000-3500000"}},
      {TimelineMode::MultiSpeakerScans, interleaved},
      {TimelineMode::UnpairedSingleScans, {"Cleo 5500000-5800000"}},
      {TimelineMode::AllScans, all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    auto timeline = build_roster_timeline(evidence, c.mode, false, false);
    ASSERT_TRUE(timeline);
    EXPECT_EQ(rendered(*timeline), c.spans);
    ASSERT_EQ(timeline->compatibility.size(), 1u);
    const auto& [identity, key] = *timeline->compatibility.begin();
    EXPECT_EQ(identity, R"([1,1,1,"gallery",{"kind":"windows_file_version","version":[24,1,0,7]}])");
    EXPECT_EQ(key.platform, storage::AppPlatform::Windows);
    EXPECT_EQ(key.codec_path, "microseconds_on_archived_pcm");
    EXPECT_EQ(key.clock_paths, (std::vector{storage::ClockPath::Callback, storage::ClockPath::Resampled}));
    EXPECT_EQ(key.capture_source, storage::CaptureSource::System);
  }
  // A pair's span keeps both polls' ordinals; the ordinals are the scans' places in the journal.
  auto paired = build_roster_timeline(evidence, TimelineMode::PairedPolls, false, false);
  EXPECT_EQ(paired->spans.front().ordinals,
            (std::vector{evidence.clock->scans[0].ordinal, evidence.clock->scans[1].ordinal}));
}

// One clock span over ten seconds at 16 kHz (archived microseconds equal observer ones) and
// scans of one speaker, "Ben", beside the user.
ArchiveClockEvidence hand_made() {
  ArchiveClockEvidence evidence;
  evidence.binding = storage::EvidenceBinding{};
  evidence.binding->sample_rate = 16000;
  evidence.clock = ClockEvidenceBundle{};
  evidence.clock->adapter = "adapter";
  evidence.clock->selector_locale = "locale";
  evidence.clock->spans = {{0, 160000, std::nullopt, observation::ClockInterval{1, 0, 0, 10'000'000}}};
  evidence.clock->uncertainty = {{"callback-clock-uncalibrated"}};
  return evidence;
}

JournalScan ben_scan(std::uint64_t start, std::uint64_t end, std::uint64_t ordinal) {
  observation::CompleteScan result;
  result.surface = 2;
  result.build = observation::MacBundleVersion{"24.1", std::nullopt};
  result.participants = {{"Ana", ParticipantActivity::Inactive, true, false}, {"Ben", ParticipantActivity::Active, false, false}};
  return {result, ordinal, 1, start, end, 1};
}

observation::CompleteScan& roster(ArchiveClockEvidence& e, std::size_t i) {
  return std::get<observation::CompleteScan>(e.clock->scans[i].result);
}

void two_polls(ArchiveClockEvidence& e, std::uint64_t pause) {
  e.clock->scans = {ben_scan(1'000'000, 1'500'000, 4), ben_scan(1'500'000 + pause, 2'000'000 + pause, 6)};
}

TEST(RosterTimelineTest, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void(ArchiveClockEvidence&)> change;
    TimelineMode mode = TimelineMode::PairedPolls;
    bool unique_names = false;
    std::vector<std::string> spans = {};
  };
  const Case cases[] = {
      {"polls 750000 apart pair", [](auto& e) { two_polls(e, 750'000); }, TimelineMode::PairedPolls, false,
       {"Ben 1500000-2250000"}},
      {"polls 750001 apart do not", [](auto& e) { two_polls(e, 750'001); }},
      {"touching polls do not", [](auto& e) { two_polls(e, 0); }},
      {"microphone capture has no spans", [](auto& e) {
         two_polls(e, 100'000);
         e.clock->capture_source = observation::CaptureSource::Microphone;
       }},
      {"scan of exactly 2 s is usable",
       [](auto& e) { e.clock->scans = {ben_scan(1'000'000, 3'000'000, 4)}; }, TimelineMode::UnpairedSingleScans, false,
       {"Ben 1000000-3000000"}},
      {"scan of 2 s and 1 us is not",
       [](auto& e) { e.clock->scans = {ben_scan(1'000'000, 3'000'001, 4)}; }, TimelineMode::UnpairedSingleScans},
      {"gap ending where the first poll ends rejects the pair", [](auto& e) {
         two_polls(e, 100'000);
         e.clock->gaps = {{200'000, 1'500'000}};
       }},
      {"gap starting where the second poll starts rejects the pair", [](auto& e) {
         two_polls(e, 100'000);
         e.clock->gaps = {{1'600'000, 1'700'000}};
       }},
      {"gap ending where a single scan starts keeps it", [](auto& e) {
         e.clock->scans = {ben_scan(1'000'000, 1'300'000, 4)};
         e.clock->gaps = {{0, 1'000'000}};
       }, TimelineMode::UnpairedSingleScans, false, {"Ben 1000000-1300000"}},
      {"gap overlapping a single scan drops it", [](auto& e) {
         e.clock->scans = {ben_scan(1'000'000, 1'300'000, 4)};
         e.clock->gaps = {{0, 1'000'001}};
       }, TimelineMode::UnpairedSingleScans},
      {"a participant called ME makes the scan unusable", [](auto& e) {
         two_polls(e, 100'000);
         roster(e, 0).participants.push_back({"ME", ParticipantActivity::Inactive, false, false});
       }},
      {"a participant called You makes the scan unusable", [](auto& e) {
         two_polls(e, 100'000);
         roster(e, 1).participants.push_back({" You ", ParticipantActivity::Inactive, false, false});
       }},
      {"names differing in case make the scan unusable", [](auto& e) {
         two_polls(e, 100'000);
         roster(e, 0).participants.push_back({"BEN", ParticipantActivity::Inactive, false, false});
       }},
      {"all scans: a name held once yields nothing", [](auto& e) { e.clock->scans = {ben_scan(1'000'000, 1'300'000, 4)}; },
       TimelineMode::AllScans, true},
      {"all scans: one active of two sharing a name yields it", [](auto& e) {
         e.clock->scans = {ben_scan(1'000'000, 1'300'000, 4)};
         roster(e, 0).participants.push_back({"ben", ParticipantActivity::Inactive, false, false});
       }, TimelineMode::AllScans, true, {"Ben 1000000-1300000"}},
      {"second clock span 250001 us after the first adds nothing", [](auto& e) {
         e.clock->spans = {{0, 16000, std::nullopt, observation::ClockInterval{1, 0, 0, 1'000'000}},
                           {16000, 16000, std::nullopt, observation::ClockInterval{1, 0, 1'250'001, 2'250'001}}};
         e.clock->scans = {ben_scan(500'000, 1'800'000, 4)};
       }, TimelineMode::AllScans, false, {"Ben 500000-1000000"}},
      {"adjacent pieces of one candidate come out as one span", [](auto& e) {
         e.clock->spans = {{0, 16000, std::nullopt, observation::ClockInterval{1, 0, 0, 1'000'000}},
                           {16000, 16000, std::nullopt, observation::ClockInterval{1, 1, 1'000'000, 2'000'000}}};
         e.clock->scans = {ben_scan(500'000, 1'800'000, 4)};
       }, TimelineMode::AllScans, false, {"Ben 500000-1800000"}},
      {"a clock flag outside the accepted set drops the span", [](auto& e) {
         two_polls(e, 100'000);
         e.clock->uncertainty = {{"microphone-missing"}};
       }},
      {"relaxed clock flags admit it", [](auto& e) {
         two_polls(e, 100'000);
         e.clock->uncertainty = {{"microphone-missing"}};
         e.clock->relaxed_clock = true;
       }, TimelineMode::PairedPolls, false, {"Ben 1500000-1600000"}},
      {"a candidate of another epoch is not mapped", [](auto& e) {
         two_polls(e, 100'000);
         for (auto& scan : e.clock->scans) scan.epoch = 2;
       }},
      {"two speakers in one scan for the multi-speaker mode", [](auto& e) {
         e.clock->scans = {ben_scan(1'000'000, 1'300'000, 4)};
         roster(e, 0).participants.push_back({"Cleo", ParticipantActivity::Active, false, false});
       }, TimelineMode::MultiSpeakerScans, false, {"Ben 1000000-1300000", "Cleo 1000000-1300000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto evidence = hand_made();
    c.change(evidence);
    auto timeline = build_roster_timeline(evidence, c.mode, false, c.unique_names);
    ASSERT_TRUE(timeline);
    EXPECT_EQ(rendered(*timeline), c.spans);
  }
}

TEST(RosterTimelineTest, RefusalsAndTheBudget) {
  auto evidence = hand_made();
  two_polls(evidence, 100'000);
  auto without_rate = evidence;
  without_rate.binding->sample_rate = 0;
  EXPECT_EQ(build_roster_timeline(without_rate, TimelineMode::PairedPolls, false, false).error(), FallbackReason::InvalidClock);
  auto without_observer = evidence;
  without_observer.clock.reset();
  EXPECT_EQ(build_roster_timeline(without_observer, TimelineMode::AllScans, false, false).error(),
            FallbackReason::MissingObserver);
  // One pair, one clock span and one candidate visited: three units; two end the build.
  for (std::uint64_t units : {3u, 2u}) {
    WorkBudget budget(units);
    auto timeline = build_roster_timeline(evidence, TimelineMode::PairedPolls, false, false, budget);
    if (units == 3) {
      ASSERT_TRUE(timeline);
      EXPECT_EQ(rendered(*timeline), std::vector<std::string>{"Ben 1500000-1600000"});
    } else {
      EXPECT_EQ(timeline.error(), FallbackReason::ResolverResourceLimit);
    }
  }
}

TEST(RosterTimelineTest, LinuxReaderBuildNamesLinux) {
  auto evidence = hand_made();
  two_polls(evidence, 100'000);
  for (auto i : {0u, 1u}) roster(evidence, i).build = observation::LinuxReaderVersion{"quorvil-roster", "0.4"};
  auto timeline = build_roster_timeline(evidence, TimelineMode::PairedPolls, false, false);
  ASSERT_TRUE(timeline);
  ASSERT_EQ(timeline->compatibility.size(), 1u);
  EXPECT_EQ(timeline->compatibility.begin()->first,
            R"([1,1,2,"gallery",{"kind":"linux_reader_version","name":"quorvil-roster","version":"0.4"}])");
  EXPECT_EQ(timeline->compatibility.begin()->second.platform, storage::AppPlatform::Linux);
  EXPECT_EQ(timeline->compatibility.begin()->second.build.kind, storage::AppBuild::Kind::LinuxReaderVersion);
}

}  // namespace
}  // namespace roster_timeline_test
}  // namespace quorvil::attribution
