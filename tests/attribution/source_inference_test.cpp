// Source inference over scripted meetings: one table of its edge cases, each a script and a
// change, with the whole result written out.
#include "attribution/source_inference.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/speaker_evidence_script.h"

namespace quorvil::attribution {
namespace source_inference_test {
namespace {

using observation::CompleteScan;

std::string reason_text(FallbackReason reason) { return std::string(fallback_reason_name(reason)); }

// "names: <ordinals>=<name> ...; proof <group>: <name> <us> <supports> <paths> [contexts]; loopback <group>: <us>".
std::string rendered(const Inferred<SourceInference>& result) {
  if (!result) return reason_text(result.error());
  std::string out = "names:";
  std::string last;
  for (const auto& [ordinal, name] : result->word_names) {
    out += " " + std::to_string(ordinal) + (name == last ? "" : "=" + name);
    last = name;
  }
  for (const auto& [identity, proof] : result->local_proofs) {
    out += "; proof " + identity.provider_speaker_id + ": " + proof.name + " " + std::to_string(proof.proven_us) + "us " +
           std::to_string(proof.supports.size()) + " supports";
    for (auto path : proof.compatibility.clock_paths) out += " path" + std::to_string(static_cast<int>(path));
    for (const auto& context : proof.timing_contexts) {
      out += " [layout" + std::to_string(static_cast<int>(context.context.layout)) + " " +
             std::to_string(context.microphone_us) + "us]";
    }
  }
  for (const auto& [identity, us] : result->loopback_us) out += "; loopback " + identity.provider_speaker_id + ": " + std::to_string(us) + "us";
  return out;
}

testing::SpeakerScript base_script() {
  testing::SpeakerScript script;
  script.capture = observation::CaptureSource::Mix;
  script.duration = 7'000'000;
  script.self = "Dana Li";
  script.others = {"Sam Roe"};
  return script;
}

// Dana twice on the microphone with Sam between: no roster scan reaches both of her turns.
testing::SpeakerScript split_script() {
  auto script = base_script();
  script.turns = {{"Dana Li", "spk_0", 500'000, 2'000'000, 4},
                  {"Sam Roe", "spk_1", 2'500'000, 4'000'000, 4},
                  {"Dana Li", "spk_0", 4'500'000, 6'000'000, 4}};
  return script;
}

void change_scans_from(ArchiveClockEvidence& evidence, std::uint64_t from, const std::function<void(JournalScan&)>& change) {
  for (auto& scan : evidence.clock->scans) {
    if (scan.start >= from) change(scan);
  }
}

struct Row {
  const char* name;
  testing::SpeakerScript script;
  std::function<void(ArchiveClockEvidence&)> change;
  bool preserve = false;
  std::string expected;
};

TEST(SourceInferenceTest, EdgeCases) {
  auto nothing = [](ArchiveClockEvidence&) {};
  auto one_group = base_script();
  one_group.turns = {{"Dana Li", "spk_0", 500'000, 3'000'000, 5}, {"Sam Roe", "spk_0", 3'500'000, 6'500'000, 5}};
  const Row rows[] = {
      {"the split meeting", split_script(), nothing, false,
       "names: 0=Dana Li 1 2 3 8 9 10 11; proof spk_0: Dana Li 2400000us 8 supports path0; loopback spk_1: 1200000us"},
      {"no source profile", split_script(), [](auto& e) { e.clock.reset(); }, false, "names:"},
      {"an adapter one byte off", split_script(), [](auto& e) { e.clock->adapter.back() ^= 1; }, false, "names:"},
      {"a selector locale one byte off", split_script(), [](auto& e) { e.clock->selector_locale += " "; }, false, "names:"},
      {"facts, spans and flags one shorter than the evidence's spans", split_script(),
       [](auto& e) {
         e.clock->facts.pop_back();
         e.clock->spans.pop_back();
         e.clock->uncertainty.pop_back();
       },
       false, "names:"},
      {"two names for one group: no proof, both names kept", split_script(),
       [](auto& e) { change_scans_from(e, 3'250'000, [](auto& s) { std::get<CompleteScan>(s.result).participants[0].name = "Dana Lee"; }); },
       false, "names: 0=Dana Li 1 2 3 8=Dana Lee 9 10 11; loopback spk_1: 1200000us"},
      {"gallery, then compact: no proof", split_script(),
       [](auto& e) { change_scans_from(e, 3'250'000, [](auto& s) { std::get<CompleteScan>(s.result).layout = observation::TeamsLayout::Compact; }); },
       false, "names: 0=Dana Li 1 2 3 8 9 10 11; loopback spk_1: 1200000us"},
      {"gallery, then compact, keeping partial evidence: two timing contexts", split_script(),
       [](auto& e) { change_scans_from(e, 3'250'000, [](auto& s) { std::get<CompleteScan>(s.result).layout = observation::TeamsLayout::Compact; }); },
       true,
       "names: 0=Dana Li 1 2 3 8 9 10 11; proof spk_0: Dana Li 2400000us 8 supports path0 [layout0 1200000us] [layout1 "
       "1200000us]; loopback spk_1: 1200000us"},
      {"one generation on surfaces 3 and 4: no proof", split_script(),
       [](auto& e) {
         for (auto& s : e.clock->scans) std::get<CompleteScan>(s.result).surface = s.start >= 3'250'000 ? 4 : 3;
       },
       false, "names: 0=Dana Li 1 2 3 8 9 10 11; loopback spk_1: 1200000us"},
      {"two generations on surfaces 3 and 4: a proof", split_script(),
       [](auto& e) {
         for (auto& s : e.clock->scans) {
           const bool later = s.start >= 3'250'000;
           std::get<CompleteScan>(s.result).surface = later ? 4 : 3;
           s.worker_generation = later ? 2 : 1;
         }
       },
       false, "names: 0=Dana Li 1 2 3 8 9 10 11; proof spk_0: Dana Li 2400000us 8 supports path0; loopback spk_1: 1200000us"},
      {"a proved word inside an earlier one adds no time and no support", split_script(),
       [](auto& e) { e.words.push_back({e.words[0].identity, 50, e.words[0].start + 10'000, e.words[0].end - 10'000}); },
       false,
       "names: 0=Dana Li 1 2 3 8 9 10 11 50; proof spk_0: Dana Li 2400000us 8 supports path0; loopback spk_1: 1200000us"},
      {"the output's words of a group whose microphone words conflict", one_group,
       [](auto& e) { change_scans_from(e, 1'750'000, [](auto& s) { std::get<CompleteScan>(s.result).participants[0].name = "Dana Lee"; }); },
       false, "names: 0=Dana Li; loopback spk_0: 2400000us"},
  };
  for (const auto& row : rows) {
    auto evidence = testing::script_evidence(row.script);
    row.change(evidence);
    EXPECT_EQ(rendered(infer_speaker_sources(evidence, false, row.preserve)), row.expected) << row.name;
  }
}

TEST(SourceInferenceTest, SixHundredWordsAndABudgetSpentMidList) {
  auto script = base_script();
  // More than a tenth of the recording silent, so that the microphone's background stays low.
  script.duration = 70'000'000;
  script.turns = {{"Dana Li", "spk_0", 500'000, 60'500'000, 600}};
  const auto evidence = testing::script_evidence(script);
  WorkBudget budget;
  auto full = infer_speaker_sources(evidence, false, false, budget);
  ASSERT_TRUE(full);
  const auto& proof = full->local_proofs.begin()->second;
  EXPECT_EQ(proof.supports.size(), 512u);
  EXPECT_EQ(proof.proven_us, 600u * 80'000);
  EXPECT_EQ(full->word_names.size(), 600u);

  // The words take most of the units: half of them ends the call among the words.
  const std::uint64_t used = kMaximumWork - budget.left();
  WorkBudget half(used / 2);
  EXPECT_EQ(rendered(infer_speaker_sources(evidence, false, false, half)), "resolver_resource_limit");
  EXPECT_EQ(half.left(), 0u);
}

}  // namespace
}  // namespace source_inference_test
}  // namespace quorvil::attribution
