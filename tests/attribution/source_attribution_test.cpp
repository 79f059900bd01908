// Source-inference naming of speaker groups over scripted meetings: the whole record of a
// two-person meeting against its reviewed file, and one table of the edge cases.
#include <gtest/gtest.h>

#include <functional>

#include "attribution/speaker_attribution.h"
#include "summary/attribution_policies.h"
#include "support/golden_text.h"
#include "support/speaker_evidence_script.h"

namespace quorvil::attribution {
namespace source_attribution_test {
namespace {

testing::SpeakerScript meeting(std::vector<testing::ScriptTurn> turns, std::uint64_t duration = 8'000'000) {
  testing::SpeakerScript script;
  script.capture = observation::CaptureSource::Mix;
  script.duration = duration;
  script.self = "Dana Li";
  script.others = {"Sam Roe"};
  script.turns = std::move(turns);
  return script;
}

testing::SpeakerScript two_person() {
  return meeting({{"Dana Li", "spk_0", 500'000, 3'500'000, 8}, {"Sam Roe", "spk_1", 4'000'000, 7'500'000, 8}});
}

// "<group>=<name> (<supports>)" or "<group> <reason>" per group, then the outcome.
std::string rendered(const SpeakerAttribution& result) {
  std::string out;
  std::map<std::string, std::size_t> reasons;
  for (const auto& group : result.groups) {
    if (group.identity.provider_speaker_id.starts_with("g")) {
      ++reasons[std::string(fallback_reason_name(group.reason))];
      continue;
    }
    out += group.identity.provider_speaker_id;
    if (group.resolved()) {
      out += "=" + group.assignment->name + " (" + std::to_string(group.assignment->supports.size()) + ")";
    } else {
      out += " " + std::string(fallback_reason_name(group.reason));
    }
    out += "; ";
  }
  for (const auto& [reason, count] : reasons) out += std::to_string(count) + " g* " + reason + "; ";
  if (result.omitted_groups > 0) out += "omitted " + std::to_string(result.omitted_groups) + "; ";
  out += result.outcome == AttributionOutcome::Abstain ? "abstain" : std::to_string(result.assignments.size()) + " named";
  return out;
}

void set_words_of(ArchiveClockEvidence& evidence, const std::string& group,
                  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans) {
  std::erase_if(evidence.words, [&](const WordRecord& word) { return word.identity.provider_speaker_id == group; });
  for (const auto& [start, end] : spans) {
    evidence.words.push_back({{std::string(testing::kScriptAttempt), group}, 1000 + evidence.words.size(), start, end});
  }
}

TEST(SourceAttributionTest, TwoPersonMeetingRecord) {
  for (int version = 0; version < 3; ++version) {
    const auto result = infer_source_speaker_identities(testing::script_evidence(two_person()), version);
    const auto text = speaker_attribution_json(result);
    EXPECT_EQ(text, testing::golden_text("speaker_attribution/source_v" + std::to_string(version) + "_two_person.json", text));
    for (const auto& assignment : result.assignments) EXPECT_TRUE(summary::is_current_source_inference_binding(assignment));
  }
}

TEST(SourceAttributionTest, EdgeCases) {
  struct Row {
    const char* name;
    testing::SpeakerScript script;
    std::function<void(ArchiveClockEvidence&)> change;
    int version;
    std::string expected;
  };
  auto nothing = [](ArchiveClockEvidence&) {};
  // Dana speaks from 0.5 to 1.5 s; from 5.5 s no one does, so words there are dropped.
  const auto quarter = meeting({{"Dana Li", "spk_0", 500'000, 1'500'000, 2}, {"Sam Roe", "spk_1", 2'000'000, 5'000'000, 6}});
  // Dana twice with Sam between: no roster scan reaches both of her turns.
  const auto split = meeting({{"Dana Li", "spk_0", 500'000, 2'000'000, 4},
                              {"Sam Roe", "spk_1", 2'500'000, 4'000'000, 4},
                              {"Dana Li", "spk_0", 4'500'000, 6'000'000, 4}});
  auto later_generation = [](ArchiveClockEvidence& e) {
    for (auto& scan : e.clock->scans) scan.worker_generation = scan.start >= 3'250'000 ? 2 : 1;
  };
  const Row rows[] = {
      {"the meeting as recorded", two_person(), nothing, 2, "spk_0=Dana Li (8); spk_1=Sam Roe (4); 2 named"},
      {"129 identities: 128 processed, none named",
       two_person(),
       [](auto& e) {
         for (int i = 0; i < 127; ++i) {
           const std::string id = (i < 10 ? "g00" : i < 100 ? "g0" : "g") + std::to_string(i);
           e.words.push_back({{std::string(testing::kScriptAttempt), id}, 500u + unsigned(i), 100, 100});
         }
       },
       2, "spk_0 resolver_resource_limit; 127 g* insufficient_support; omitted 1; 0 named"},
      {"exactly 400000 us, a quarter of the group's speech, in two words", quarter,
       [](auto& e) { set_words_of(e, "spk_0", {{600'000, 800'000}, {900'000, 1'100'000}, {5'600'000, 6'200'000}, {6'300'000, 6'900'000}}); },
       2, "spk_0=Dana Li (2); spk_1=Sam Roe (2); 2 named"},
      {"a microsecond more of dropped speech", quarter,
       [](auto& e) { set_words_of(e, "spk_0", {{600'000, 800'000}, {900'000, 1'100'000}, {5'600'000, 6'200'000}, {6'300'000, 6'900'001}}); },
       2, "spk_0 insufficient_support; spk_1=Sam Roe (2); 1 named"},
      {"one accepted word of 400000 us is never enough", quarter,
       [](auto& e) { set_words_of(e, "spk_0", {{600'000, 1'000'000}, {5'600'000, 6'200'000}, {6'300'000, 6'900'000}}); },
       2, "spk_0 insufficient_support; spk_1=Sam Roe (2); 1 named"},
      {"a group on the microphone and the output",
       meeting({{"Dana Li", "spk_0", 500'000, 3'500'000, 8}, {"Sam Roe", "spk_0", 4'000'000, 7'500'000, 8}}), nothing, 2,
       "spk_0 inferred_source_conflict; 0 named"},
      {"two groups inferred to one name",
       meeting({{"Dana Li", "spk_0", 500'000, 3'500'000, 8}, {"Dana Li", "spk_2", 4'500'000, 7'500'000, 8}}), nothing, 1,
       "spk_0 competing_groups; spk_2 competing_groups; 0 named"},
      {"no observation profile", two_person(), [](auto& e) { e.clock.reset(); }, 2,
       "spk_0 no_qualified_policy; spk_1 no_qualified_policy; abstain"},
      {"another selector set", two_person(), [](auto& e) { e.clock->adapter = "another-reader"; }, 0,
       "spk_0 no_qualified_policy; spk_1 no_qualified_policy; abstain"},
      {"another selector locale", two_person(), [](auto& e) { e.clock->selector_locale = "english"; }, 1,
       "spk_0 no_qualified_policy; spk_1 no_qualified_policy; abstain"},
      {"600 words: 512 proof words", meeting({{"Dana Li", "spk_0", 500'000, 60'500'000, 600}}, 70'000'000), nothing, 2,
       "spk_0=Dana Li (512); 1 named"},
      {"a second reader generation between Dana's turns: the first policy compares strictly", split,
       later_generation, 0, "spk_0 surface_changed; spk_1 surface_changed; 0 named"},
      {"the later policies loosely", split, later_generation, 1, "spk_0=Dana Li (8); spk_1 surface_changed; 1 named"},
  };
  for (const auto& row : rows) {
    auto evidence = testing::script_evidence(row.script);
    row.change(evidence);
    EXPECT_EQ(rendered(infer_source_speaker_identities(evidence, row.version)), row.expected) << row.name;
  }
}

}  // namespace
}  // namespace source_attribution_test
}  // namespace quorvil::attribution
