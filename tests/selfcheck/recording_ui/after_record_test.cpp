// The recording UI case's after record over a prepared case state: a resumed recording whose
// after speech was captured, spoken and seen passes; each missing piece of evidence shows in its
// own field and fails it.
#include "selfcheck/recording_ui/after_record.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/speech_pcm.h"

namespace quorvil::selfcheck {
namespace {

using visual::VisualReference;

using testing::silence;
using testing::utterance;

// The id ties a screenshot to a speech part, as "S:p3" does, or marks it as manual. Fields not set
// here keep their defaults.
VisualReference reference(std::string id, std::uint64_t speech_ms, std::string text) {
  VisualReference r;
  r.transcript_id = std::move(id);
  r.speech_timestamp_ms = speech_ms;
  r.transcript_text = std::move(text);
  return r;
}

// Resumed at 1,000 ms; part 1 spoken before, parts 2 and 3 after, part 3 with the cue words
// and a decided screenshot.
struct Evidence {
  sealed_case::RecordingUiCaseState state;
  std::vector<VisualReference> references;
  std::string captured;
  bool dom_cues = true;
};

// The evidence that passes. It is built anew for each case, so a change made by one case never
// reaches the next.
Evidence resumed_case() {
  Evidence e;
  const std::string after = utterance(50);
  auto& s = e.state;
  // The third stimulus is the after speech, the same PCM that is placed in `captured` below.
  s.stimulus_references = std::array<std::string, 3>{"", "", after};
  s.resume_time_ms = 1000;
  // Progress is the difference from the counts at the resume: 5 - 3 = 2 new samples and 2 - 1 = 1
  // new final speech event. Two samples are needed, as a total of 4 fails below.
  s.samples_at_resume = 3;
  s.final_speech_events_at_resume = 1;
  s.report.samples = 5;
  s.report.final_speech_events = 2;
  // Against the resume at 1000 ms, p1 at 500 is before and p2 and p3 are after, which makes two
  // parts after the resume, one of them with the cue words.
  s.speech_parts = {{"S:p1", 500}, {"S:p2", 1500}, {"S:p3", 2000}};
  s.cue_parts = {"S:p3"};
  s.references_at_resume = {"S:p1"};
  s.decided_references = {"S:p3"};
  // Only S:p3 counts as a new reference: the manual one is left out although its time is after the
  // resume, and S:p1 was already there.
  e.references = {reference("manual:1", 1200, ""), reference("S:p1", 500, "cobalt meadow"),
                  reference("S:p3", 2000, "The Crimson Valley plan")};
  e.captured = silence(10) + after + silence(10);
  return e;
}

TEST(AfterRecordTest, EachPieceOfEvidenceHasItsField) {
  const sealed_case::AfterRecord passing{.pcm_quarters = 4,
                                  .association = true,
                                  .dom_cues = true,
                                  .new_speech = true,
                                  .new_samples = true,
                                  .parts_after_resume = 2,
                                  .parts_with_cues_after_resume = 1,
                                  .new_references = 1,
                                  .references_with_cues = 1};
  struct Case {
    const char* name;
    std::function<void(Evidence&)> change;
    std::function<void(sealed_case::AfterRecord&)> expect;
  };
  // Relies on S:p3 being the last reference in resumed_case().
  const auto shot = [](Evidence& e) -> VisualReference& { return e.references.back(); };
  // Each case breaks one thing and names every field that must follow. The association needs its
  // facts together: a saved decision, a part of this session, the cue words, a screenshot that is
  // new since the resume, and the exact time of its part, where 2001 against 2000 already fails.
  const Case cases[] = {
      {"all of it", [](Evidence&) {}, [](sealed_case::AfterRecord&) {}},
      {"no decision saved", [](Evidence& e) { e.state.decided_references.clear(); },
       [](sealed_case::AfterRecord& a) { a.association = false; }},
      {"a screenshot at another time than its part", [](Evidence& e) { e.state.speech_parts["S:p3"] = 2001; },
       [](sealed_case::AfterRecord& a) { a.association = false; }},
      {"another capture run's part", [&](Evidence& e) {
         shot(e).transcript_id = "T:p3";
         // The part and the decision move to T along with the screenshot, so only the session
         // prefix can break the association.
         e.state.speech_parts["T:p3"] = 2000;
         e.state.decided_references = {"T:p3"};
       }, [](sealed_case::AfterRecord& a) {
         a.association = false;
         // Parts are counted whatever their session: S:p2, S:p3 and now T:p3.
         a.parts_after_resume = 3;
       }},
      {"a screenshot there at the resume", [](Evidence& e) { e.state.references_at_resume.insert("S:p3"); },
       [](sealed_case::AfterRecord& a) {
         a.association = false;
         // references_with_cues stays at 1, since it is not limited to new references.
         a.new_references = 0;
       }},
      {"a screenshot without the cue words", [&](Evidence& e) { shot(e).transcript_text = "the plan"; },
       [](sealed_case::AfterRecord& a) {
         a.association = false;
         // parts_with_cues_after_resume stays at 1, because it comes from the state's cue parts
         // and not from the screenshot's text.
         a.references_with_cues = 0;
       }},
      {"a manual screenshot with the cue words", [&](Evidence& e) { shot(e).transcript_id = "manual:S:p3"; },
       [](sealed_case::AfterRecord& a) {
         a.association = false;
         a.new_references = 0;
       }},
      {"no new final speech", [](Evidence& e) { e.state.report.final_speech_events = 1; },
       [](sealed_case::AfterRecord& a) { a.new_speech = false; }},
      {"one new sample", [](Evidence& e) { e.state.report.samples = 4; },
       [](sealed_case::AfterRecord& a) { a.new_samples = false; }},
      {"the page without the cue words", [](Evidence& e) { e.dom_cues = false; },
       [](sealed_case::AfterRecord& a) { a.dom_cues = false; }},
      {"the after speech not captured", [](Evidence& e) { e.captured = silence(70); },
       [](sealed_case::AfterRecord& a) { a.pcm_quarters = 0; }},
      {"no resume time", [](Evidence& e) { e.state.resume_time_ms = 0; }, [](sealed_case::AfterRecord& a) {
         a.association = false;
         // Without a resume time nothing counts as after it, although every part's time is above
         // 0. New speech and new samples still hold, as they compare counts and not times.
         a.parts_after_resume = a.parts_with_cues_after_resume = a.new_references = 0;
       }},
  };
  for (const auto& c : cases) {
    auto evidence = resumed_case();
    c.change(evidence);
    auto expected = passing;
    c.expect(expected);
    const auto after = compute_after_record(evidence.state, "S", evidence.references, evidence.captured,
                                            evidence.dom_cues);
    // Comparing whole records also catches a change that leaks into a field the case did not name.
    EXPECT_EQ(after, expected) << c.name;
    // Only the unchanged evidence may pass; a single differing field is enough to fail the record.
    EXPECT_EQ(after_record_passes(after), expected == passing) << c.name;
  }
}

}  // namespace
}  // namespace quorvil::selfcheck
