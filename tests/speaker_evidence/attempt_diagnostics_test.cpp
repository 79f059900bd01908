// The diagnostics a finished attempt keeps of its speaker evidence, byte for byte: the one
// reason of unavailable evidence with no report, and bound evidence with its word-to-source
// report, each window in the journal's own form.
#include <gtest/gtest.h>

#include "speaker_evidence/attempt_diagnostics.h"

namespace quorvil::speaker_evidence {
namespace {

// Builds by hand a report of one group, with one full support and one that was stopped, then
// compares the JSON made from it as one exact string. The full support sets the optional parts
// that the stopped one leaves empty, so both the written-out and the null forms appear. The
// evidence around the report is tested in two states, unavailable with a reason and bound with
// counts.
attribution::SourceSignalReport one_group_report() {
  attribution::WordSupport support;
  support.word_ordinal = 3;
  support.first_frame = 16;
  support.end_frame = 48;
  support.input = attribution::SourceInput::System;
  support.name = "Ana \"A\" Ruiz";
  support.observation_ordinals = {7};
  // The first three numbers come out as worker 2, epoch 1 and surface 5. The bundle version left
  // empty must still be written, as null.
  support.observation_context = attribution::ObservationContext{
      2, 1, 5, observation::TeamsLayout::Roster, observation::MacBundleVersion{"24.1", std::nullopt}};
  support.capture_ticks = std::pair<std::uint64_t, std::uint64_t>{1000, 3000};
  observation::FactsWindow window;
  window.first_frame = 0;
  window.frames = 320;
  window.microphone.kind = observation::FactsInput::Kind::Measured;
  window.microphone.raw = {320, 0, 0.0, 0.0};
  // Each kind is written from its own fields, a measured input from raw and a power input from
  // samples and power, so the two objects differ in shape.
  window.loopback.kind = observation::FactsInput::Kind::Power;
  window.loopback.samples = 320;
  window.loopback.power = 0.25;
  window.microphone_after_processing = observation::FactsSignal{320, 0, 0.0, 0.0};
  support.windows = {{640, false, window}};
  support.omitted_windows = 1;

  attribution::WordSupport stopped;
  stopped.word_ordinal = 4;
  // First and end frame are both 48, so the range is empty, as the reason says. Input, name,
  // context and ticks stay unset and come out as null, the lists as [].
  stopped.first_frame = 48;
  stopped.end_frame = 48;
  stopped.reason = "empty_word_range";

  attribution::SourceGroup group;
  group.identity = {"a1", "speaker_0"};
  group.name = "Ana \"A\" Ruiz";
  group.supports = {support, stopped};
  group.reasons = {"empty_word_range"};
  group.system_source = true;
  attribution::SourceSignalReport report;
  report.groups = {group};
  return report;
}

TEST(AttemptDiagnosticsBytesTest, TheOutcomeAndTheReportAreKeptInTheirDeclaredOrder) {
  // The identity and the word count of 2 given here do not show up in the JSON, because counts
  // stays null for this outcome.
  auto unavailable = attribution::unavailable_source_evidence({{"a1", "speaker_0"}}, 2,
                                                             attribution::FallbackReason::MissingObserver);
  EXPECT_EQ(batch_attempt_diagnostics_json("a1", unavailable),
            R"({"schemaVersion":1,"attemptId":"a1","speakerEvidence":{"bound":false,"reasons":["missing_observer"],)"
            R"("counts":null},"sourceDiagnostics":null})");

  attribution::ArchiveClockEvidence bound;
  bound.binding = storage::EvidenceBinding{};
  // In order these are 4 spans, 2 words, 1 complete scan, 0 unavailable scans and 1 coverage gap.
  bound.counts = {4, 2, 1, 0, 1};
  bound.report = one_group_report();
  // A backslash in a raw string is a real character, so the name's plain quotes are expected in
  // JSON-escaped form. Key order counts too, since text is compared and not parsed values.
  EXPECT_EQ(
      batch_attempt_diagnostics_json("a1", bound),
      R"({"schemaVersion":1,"attemptId":"a1","speakerEvidence":{"bound":true,"reasons":[],)"
      R"("counts":{"spans":4,"words":2,"completeScans":1,"unavailableScans":0,"coverageGaps":1}},)"
      R"("sourceDiagnostics":{"version":1,"diagnosticOnly":true,"clockCalibration":"uncalibrated",)"
      R"("signalInterpretation":"exact_digital_exclusivity_is_not_vad_or_person_identity","groups":[)"
      R"({"identity":{"attemptId":"a1","providerSpeakerId":"speaker_0"},"name":"Ana \"A\" Ruiz",)"
      R"("reasons":["empty_word_range"],"supports":[)"
      R"({"wordOrdinal":3,"firstFrame":16,"endFrame":48,"input":"system","name":"Ana \"A\" Ruiz",)"
      R"("observationOrdinals":[7],"reason":null,"observationContext":{"worker":2,"epoch":1,"surface":5,)"
      R"("layout":"roster","build":{"kind":"mac_bundle_version","short_version":"24.1","bundle_version":null}},)"
      R"("captureTicks":{"start":1000,"end":3000},"windows":[{"archiveFirstFrame":640,"aecActive":false,)"
      R"("facts":{"firstFrame":0,"frames":320,)"
      R"("microphone":{"kind":"measured","raw":{"samples":320,"nonzeroSamples":0,"sumSquares":0.0,"peakAbs":0.0}},)"
      R"("loopback":{"kind":"power","samples":320,"power":0.25},)"
      R"("microphoneAfterProcessing":{"samples":320,"nonzeroSamples":0,"sumSquares":0.0,"peakAbs":0.0}}}],)"
      R"("omittedWindows":1},)"
      R"({"wordOrdinal":4,"firstFrame":48,"endFrame":48,"input":null,"name":null,"observationOrdinals":[],)"
      R"("reason":"empty_word_range","observationContext":null,"captureTicks":null,"windows":[],"omittedWindows":0}],)"
      R"("omittedSupports":0,"systemSource":true}],"omittedGroups":0}})");
}

}  // namespace
}  // namespace quorvil::speaker_evidence
