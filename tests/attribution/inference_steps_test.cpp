// The per-word inference steps: one table of the steps' limits on frame-by-frame profiles and
// of every failure reason, each made by one change to a scripted two-person meeting.
#include "attribution/inference_steps.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/speaker_evidence_script.h"

namespace quorvil::attribution {
namespace inference_steps_test {
namespace {

using observation::CompleteScan;
using observation::FactsInput;
using observation::Participant;
using observation::ParticipantActivity;

const summary::SourceInferenceRules& rules() {
  // The rules are looked up once and kept for the whole run, so the returned reference stays
  // valid. The lookup must succeed, as its result is dereferenced unchecked.
  static const auto value = *summary::source_inference_rules(3);
  return value;
}

FactsInput power(double value, std::uint32_t samples) {
  FactsInput input;
  input.kind = FactsInput::Kind::Power;
  input.samples = samples;
  input.power = value;
  return input;
}

// A capture whose frames are its windows, one character each: 'm' the microphone speaks, 'l'
// the system output, 'b' both, 't' a faint microphone (0.00005) over a 0.00001 background,
// anything else silence. Spans of `span_frames`; the clock ticks run with the frames, each span
// after the first `jump` ticks later.
ClockEvidenceBundle frame_profile(const std::string& frames, std::uint64_t span_frames, std::uint64_t jump = 0) {
  // `span_frames` must be above zero, or the loop below would never advance.
  ClockEvidenceBundle profile;
  // Adapter and locale are copied from the rules, so a row's outcome never turns on a mismatch
  // between profile and rules.
  profile.adapter = rules().adapter;
  profile.selector_locale = rules().selector_locale;
  profile.capture_source = observation::CaptureSource::Mix;
  for (std::uint64_t first = 0; first < frames.size(); first += span_frames) {
    // The last span takes what is left: 60 frames in spans of 50 give one of 50 and one of 10.
    const std::uint64_t count = std::min<std::uint64_t>(span_frames, frames.size() - first);
    // The jump is a fixed offset, not added again for each span, so only the first boundary has a
    // gap. With spans of 50 and a jump of 250'000 the first span ends at tick 50 and the second
    // starts at 250'050.
    const std::uint64_t ticks = first + (first > 0 ? jump : 0);
    const ClockInterval interval{1, 0, ticks, ticks + count};
    // Both sides get the same interval, so microphone and loopback run on one clock here.
    profile.spans.push_back({first, count, interval, interval});
    observation::JournalSourceFacts facts;
    for (std::uint64_t i = 0; i < count; ++i) {
      const char c = frames[first + i];
      // Silence on the microphone is a small positive power, which gives the background estimate
      // something to measure; the silent output is exactly zero.
      const double microphone = c == 'm' || c == 'b' ? 0.04 : c == 't' ? 0.00005 : 0.00001;
      const double loopback = c == 'l' || c == 'b' ? 0.04 : 0.0;
      // The window position counts from the start of its span, not from the start of the capture.
      facts.windows.push_back({i, 1, power(microphone, 1), power(loopback, 1), std::nullopt});
    }
    profile.facts.push_back(std::move(facts));
    // A flag the steps accept: the rows that map a word succeed with it in place. Spans, facts and
    // uncertainty are pushed together because entry i of each describes the same span.
    profile.uncertainty.push_back({"capture-epoch-change"});
  }
  return profile;
}

std::string reason_text(FallbackReason reason) { return std::string(fallback_reason_name(reason)); }

// The source of a word over `frames` from `first`, or the reason it has none.
std::string frame_outcome(const ClockEvidenceBundle& profile, std::uint32_t rate, std::uint64_t start, std::uint64_t end) {
  // One budget serves both steps, and a failure of either comes back as its reason name, so a row
  // can compare success and failure as plain text.
  WorkBudget budget;
  auto backgrounds = estimate_source_backgrounds(profile, budget, rules());
  if (!backgrounds) return reason_text(backgrounds.error());
  // The overlap argument is empty, so no row using this helper can fail because of other words.
  // Start and end are microseconds; at a rate of 1'000'000 they equal frame numbers.
  auto mapping = attribute_word_source(rate, profile, {{"a", "g"}, 0, start, end}, *backgrounds, {}, budget, rules());
  if (!mapping) return reason_text(mapping.error());
  // The printed range comes from the mapping and is in clock ticks, which is why a word over
  // frames 40-60 can read "40-250060" after a jump.
  return std::string(mapping->source == WordSource::Microphone ? "microphone " : "loopback ") +
         std::to_string(mapping->start) + "-" + std::to_string(mapping->end);
}

std::string background_of(const ClockEvidenceBundle& profile) {
  WorkBudget budget;
  auto backgrounds = estimate_source_backgrounds(profile, budget, rules());
  if (!backgrounds) return reason_text(backgrounds.error());
  // A missing entry is not an error: the estimate succeeded but found no usable background for the
  // microphone, and "none" keeps that apart from a reason name.
  auto found = backgrounds->find({1, WordSource::Microphone});
  return found == backgrounds->end() ? "none" : std::to_string(found->second);
}

// Dana Li speaks on the microphone, Sam Roe through the system output; word 0 is Dana's,
// word 11 one of Sam's whose every scan in reach shows him speaking.
testing::SpeakerScript two_person_script() {
  // Dana is the script's own user, so her words are expected on the microphone and Sam's on the
  // system output. The half second between the turns keeps their words from overlapping.
  testing::SpeakerScript script;
  script.capture = observation::CaptureSource::Mix;
  script.duration = 8'000'000;
  script.self = "Dana Li";
  script.others = {"Sam Roe"};
  script.turns = {{"Dana Li", "spk_0", 500'000, 3'500'000, 8}, {"Sam Roe", "spk_1", 4'000'000, 7'500'000, 8}};
  return script;
}

// What one row may vary: the evidence, which word is asked about, and how much work that word's
// own steps may spend.
struct WordRun {
  ArchiveClockEvidence evidence;
  std::uint64_t ordinal = 0;
  std::uint64_t word_budget = kMaximumWork;
};

// The steps for one word: "<source> <name>" or the first reason.
std::string word_outcome(const WordRun& run) {
  const auto& profile = *run.evidence.clock;
  // Pays for the preparation over the whole meeting. The word's steps draw on a separate budget,
  // so a row can starve them while the background and the context are still built.
  WorkBudget budget;
  auto backgrounds = estimate_source_backgrounds(profile, budget, rules());
  if (!backgrounds) return reason_text(backgrounds.error());
  // Must come before the attribution, which reads the overlap found here; the corroboration then
  // needs both this context and the mapping. The first step to fail decides the reason.
  auto context = build_inference_context(run.evidence.words, profile.gaps, profile.scans, budget);
  if (!context) return reason_text(context.error());
  WorkBudget word_budget(run.word_budget);
  // The ordinal is used as an index, so changes may append words but must not move the one asked
  // about.
  const auto& word = run.evidence.words[run.ordinal];
  auto mapping = attribute_word_source(run.evidence.binding->sample_rate, profile, word, *backgrounds, context->overlap,
                                       word_budget, rules());
  if (!mapping) return reason_text(mapping.error());
  auto proof = corroborate_word_speaker(profile.scans, *mapping, *context, word_budget, rules(), false);
  if (!proof) return reason_text(proof.error());
  return std::string(mapping->source == WordSource::Microphone ? "microphone " : "loopback ") + proof->name;
}

// The scans that can reach the word (within the scan age), in scan order.
std::vector<JournalScan*> scans_near(ArchiveClockEvidence& evidence, std::uint64_t ordinal) {
  const auto& word = evidence.words[ordinal];
  std::vector<JournalScan*> out;
  for (auto& scan : evidence.clock->scans) {
    // The age is added on both sides and never subtracted: the times are unsigned, and taking the
    // age from a start near zero would wrap to a huge value. The pointers stay valid only while no
    // scan is added or removed.
    if (scan.end + rules().scan_age >= word.start && scan.start <= word.end + rules().scan_age) out.push_back(&scan);
  }
  return out;
}

// Throws if the scan was not complete, so a row cannot silently change the wrong kind of scan.
CompleteScan& complete(JournalScan* scan) { return std::get<CompleteScan>(scan->result); }

// The run of `ordinal` on the two-person meeting after `change`.
WordRun changed(std::uint64_t ordinal, const std::function<void(ArchiveClockEvidence&)>& change) {
  // The evidence is built afresh for each call, so one row's change cannot reach another.
  WordRun run{testing::script_evidence(two_person_script()), ordinal};
  change(run.evidence);
  return run;
}

std::size_t span_at(const ArchiveClockEvidence& evidence, std::uint64_t us) {
  // Multiplies before dividing, since dividing first would lose the part of a second. At 16000
  // frames a second, 500'000 us gives frame 8000.
  const std::uint64_t frame = us * evidence.binding->sample_rate / 1'000'000;
  for (std::size_t i = 0; i < evidence.clock->spans.size(); ++i) {
    const auto& span = evidence.clock->spans[i];
    // Spans are half-open: the frame just past one span belongs to the next.
    if (span.first_frame <= frame && frame < span.first_frame + span.frames) return i;
  }
  // A time outside every span falls back to the first one, so callers pass times the capture
  // covers.
  return 0;
}

TEST(InferenceStepsTest, LimitsAndEveryReason) {
  // Forty silent frames ahead of the tested word supply more than the 25 usable windows a
  // background needs, so these rows turn on the frames from 40 onwards.
  const std::string quiet(40, 'q');
  struct Row {
    const char* name;
    std::function<std::string()> outcome;
    std::string expected;
  };
  // The limit rows come in pairs one step apart: 24 and 25 windows, 10 and 11 frames of both,
  // 250000 and 250001 ticks. A changed limit thus breaks one row of its pair. The 85/10 row shows
  // that more microphone frames do not help when the output also speaks alone. At 16000 frames a
  // second, 1 us is 0.016 of a frame, yet the word still gets one whole frame, giving 0-1.
  const Row rows[] = {
      {"24 usable windows give no background: no source can dominate",
       [] { return frame_outcome(frame_profile(std::string(4, 'q') + std::string(20, 'm'), 100), 1'000'000, 4, 24); },
       "inferred_source_ambiguous"},
      {"25 usable windows: the background is the third-smallest power",
       [] {
         auto profile = frame_profile(std::string(25, 'm'), 100);
         // Powers fall from 0.025 to 0.001, so the third-smallest, 0.003, sits at index 22.
         // Picking the third window by position would give 0.023 instead.
         for (std::size_t i = 0; i < 25; ++i) profile.facts[0]->windows[i].microphone.power = 0.001 * double(25 - i);
         return background_of(profile);
       },
       std::to_string(0.003)},
      {"a faint microphone over its background and a silent output is quiet, not the microphone's",
       [&] { return frame_outcome(frame_profile(quiet + "mmmmmttttt", 100), 1'000'000, 40, 50); },
       "inferred_source_ambiguous"},
      {"60 microphone frames and 10 of both in 100: the microphone's",
       [&] { return frame_outcome(frame_profile(quiet + std::string(60, 'm') + std::string(10, 'b') + std::string(30, 'q'), 200), 1'000'000, 40, 140); },
       "microphone 40-140"},
      {"60 microphone frames and 11 of both in 100: ambiguous",
       [&] { return frame_outcome(frame_profile(quiet + std::string(60, 'm') + std::string(11, 'b') + std::string(29, 'q'), 200), 1'000'000, 40, 140); },
       "inferred_source_ambiguous"},
      {"85 microphone frames and 10 of the output in 100: ambiguous",
       [&] { return frame_outcome(frame_profile(quiet + std::string(85, 'm') + std::string(10, 'l') + std::string(5, 'q'), 200), 1'000'000, 40, 140); },
       "inferred_source_ambiguous"},
      {"a word from 0 to 1 us at 16000 frames a second has one frame",
       [&] { return frame_outcome(frame_profile("m" + quiet, 100), 16'000, 0, 1); }, "microphone 0-1"},
      {"spans whose clocks meet 250000 ticks apart are mapped",
       [&] { return frame_outcome(frame_profile(quiet + std::string(20, 'm'), 50, 250'000), 1'000'000, 40, 60); },
       "microphone 40-250060"},
      {"250001 ticks apart: timing unavailable",
       [&] { return frame_outcome(frame_profile(quiet + std::string(20, 'm'), 50, 250'001), 1'000'000, 40, 60); },
       "inferred_timing_unavailable"},
      {"a span of no frames inside the word cannot be mapped",
       [&] {
         auto profile = frame_profile(quiet + std::string(20, 'm'), 50);
         // The empty span begins at frame 50, between the spans 0-50 and 50-60, so it lies inside
         // the word over 40-60.
         profile.spans.insert(profile.spans.begin() + 1, {50, 0, ClockInterval{1, 0, 50, 50}, ClockInterval{1, 0, 50, 50}});
         profile.facts.insert(profile.facts.begin() + 1, observation::JournalSourceFacts{});
         profile.uncertainty.insert(profile.uncertainty.begin() + 1, {});
         return frame_outcome(profile, 1'000'000, 40, 60);
       },
       "inferred_timing_unavailable"},
      {"a flag outside the supported list fails the word over its span",
       [&] {
         auto profile = frame_profile(quiet + std::string(20, 'm'), 100);
         // The accepted flag stays in the list, so one unsupported flag beside it is enough to
         // fail the word.
         profile.uncertainty[0].push_back("made-up-flag");
         return frame_outcome(profile, 1'000'000, 40, 60);
       },
       "inferred_timing_unavailable"},
      {"a span with an unsupported flag gives no background",
       [] {
         // Thirty windows would be enough for a background, so only the flag can be the cause of
         // "none".
         auto profile = frame_profile(std::string(30, 'q'), 100);
         profile.uncertainty[0].push_back("made-up-flag");
         return background_of(profile);
       },
       "none"},
      {"the meeting's own words: Dana on the microphone", [] { return word_outcome(changed(0, [](auto&) {})); },
       "microphone Dana Li"},
      {"and Sam through the output", [] { return word_outcome(changed(11, [](auto&) {})); }, "loopback Sam Roe"},
      {"resolver_resource_limit: the word's steps get no unit", [] {
         auto run = changed(0, [](auto&) {});
         // Only the word's steps are starved. The background and the context are still built, so
         // the reason comes from the word itself.
         run.word_budget = 0;
         return word_outcome(run);
       },
       "resolver_resource_limit"},
      {"insufficient_support: a word of no length",
       [] { return word_outcome(changed(0, [](auto& e) { e.words[0].end = e.words[0].start; })); }, "insufficient_support"},
      {"overlapping_words: another group speaks within the word",
       [] {
         // The added word has the same attempt but another group, since overlap within one group
         // is no conflict between speakers. It goes at the end, so word 0 keeps its index.
         return word_outcome(changed(0, [](auto& e) { e.words.push_back({{e.words[0].identity.attempt_id, "spk_9"}, 99, e.words[0].start + 10, e.words[0].end}); }));
       },
       "overlapping_words"},
      {"missing_frame_coverage: a span missing under the word",
       [] {
         return word_outcome(changed(0, [](auto& e) {
           // Looks 150 ms past the word's start, so the hole falls within the word and not at its
           // first frame. The index is signed because it is added to iterators.
           const auto i = static_cast<std::ptrdiff_t>(span_at(e, e.words[0].start + 150'000));
           e.clock->spans.erase(e.clock->spans.begin() + i);
           // The same entry leaves all three lists; otherwise later spans would be read with
           // another span's facts and flags.
           e.clock->facts.erase(e.clock->facts.begin() + i);
           e.clock->uncertainty.erase(e.clock->uncertainty.begin() + i);
         }));
       },
       "missing_frame_coverage"},
      {"inferred_timing_unavailable: the microphone's interval of mixed epochs",
       [] { return word_outcome(changed(0, [](auto& e) { e.clock->spans[span_at(e, e.words[0].start)].microphone->quality = 2; })); },
       "inferred_timing_unavailable"},
      {"inferred_source_ambiguous: a span without facts",
       [] { return word_outcome(changed(0, [](auto& e) { e.clock->facts[span_at(e, e.words[0].start)].reset(); })); },
       "inferred_source_ambiguous"},
      {"unsupported_capture_source: the microphone's word in a system-only capture",
       [] { return word_outcome(changed(0, [](auto& e) { e.clock->capture_source = observation::CaptureSource::System; })); },
       "unsupported_capture_source"},
      {"surface_changed: a scan of another epoch near the word",
       [] { return word_outcome(changed(0, [](auto& e) { scans_near(e, 0).back()->epoch = 2; })); }, "surface_changed"},
      {"surface_changed: agreeing scans on two surfaces",
       [] { return word_outcome(changed(0, [](auto& e) { complete(scans_near(e, 0).back()).surface = 2; })); }, "surface_changed"},
      {"conflicting_names: agreeing scans name different people",
       [] { return word_outcome(changed(0, [](auto& e) { complete(scans_near(e, 0).back()).participants[0].name = "Dana Lee"; })); },
       "conflicting_names"},
      {"duplicate_names: two participants differ only in letter case",
       [] {
         return word_outcome(changed(11, [](auto& e) {
           // The added participant is inactive and still makes the roster unusable: names are
           // compared without regard to case across everyone listed, not only the active speaker.
           complete(scans_near(e, 11).front()).participants.push_back({"sam roe", ParticipantActivity::Inactive, false, false});
         }));
       },
       "duplicate_names"},
      {"unknown_roster: a participant named YOU, whatever the others show",
       [] {
         return word_outcome(changed(11, [](auto& e) {
           // Sam is still shown as active in this scan, yet a participant with such a name spoils
           // the roster before any speaker is picked.
           complete(scans_near(e, 11).front()).participants.push_back({"YOU", ParticipantActivity::Inactive, false, false});
         }));
       },
       "unknown_roster"},
      {"hand_ambiguity: the active remote participant's hand unknown",
       [] { return word_outcome(changed(11, [](auto& e) { complete(scans_near(e, 11).front()).participants[1].hand_raised.reset(); })); },
       "hand_ambiguity"},
      {"simultaneous_activity: two remote participants active",
       [] {
         return word_outcome(changed(11, [](auto& e) {
           // Neither active participant is the user, so the scan cannot tell whose voice the
           // system output carries.
           complete(scans_near(e, 11).front()).participants.push_back({"Lee Poe", ParticipantActivity::Active, false, false});
         }));
       },
       "simultaneous_activity"},
      {"stale_observation: a single agreeing scan",
       [] {
         return word_outcome(changed(0, [](auto& e) {
           auto near = scans_near(e, 0);
           // The scans stay in the list but carry no roster, which leaves only the first one in
           // reach able to agree. One is not enough.
           for (std::size_t i = 1; i < near.size(); ++i) near[i]->result = observation::UnavailableScan{};
         }));
       },
       "stale_observation"},
      {"stale_observation: every agreeing scan starts after the word",
       [] {
         return word_outcome(changed(0, [](auto& e) {
           for (auto* scan : scans_near(e, 0)) {
             // A scan that starts together with the word does not count as later, so it is blanked
             // too. What remains complete starts strictly after the word.
             if (scan->start <= e.words[0].start) scan->result = observation::UnavailableScan{};
           }
         }));
       },
       "stale_observation"},
  };
  // A failed row is reported by name and the loop goes on, so one run shows every broken limit.
  for (const auto& row : rows) EXPECT_EQ(row.outcome(), row.expected) << row.name;
}

TEST(InferenceStepsTest, RosterPick) {
  // The self and hand flags are optional: `std::nullopt` means the scan did not show them, which
  // is different from false.
  auto person = [](std::string name, ParticipantActivity activity, std::optional<bool> self, std::optional<bool> hand) {
    return Participant{std::move(name), activity, self, hand};
  };
  const auto active = ParticipantActivity::Active;
  const auto inactive = ParticipantActivity::Inactive;
  struct Row {
    const char* name;
    std::vector<Participant> participants;
    // True picks the active participant who is not the user; false picks the user, active or not,
    // as the inactive Dana in the second row shows.
    bool remote;
    std::string expected;
  };
  // Several refusals leave Sam active and otherwise a valid pick. With "Me" in the roster he is
  // still not returned, so doubt about any participant outweighs a clear speaker. An unknown self
  // flag is refused, not read as false.
  const Row rows[] = {
      {"empty roster", {}, true, "no_activity"},
      {"the self participant for the microphone", {person("Dana", inactive, true, false), person("Sam", active, false, false)}, false, "Dana"},
      {"the active remote participant", {person("Dana", active, true, false), person("Sam", active, false, false)}, true, "Sam"},
      {"names trimmed", {person("  Sam  ", active, false, false)}, true, "Sam"},
      {"no one active", {person("Sam", inactive, false, false)}, true, "no_activity"},
      {"an unknown self flag", {person("Sam", active, std::nullopt, false)}, true, "unknown_roster"},
      {"me in any case", {person("Me", inactive, false, false), person("Sam", active, false, false)}, true, "unknown_roster"},
      {"an unavailable activity", {Participant{"Sam", ParticipantActivity::Unavailable, false, false}}, true, "unknown_roster"},
      {"a raised hand", {person("Sam", active, false, true)}, true, "hand_ambiguity"},
  };
  for (const auto& row : rows) {
    auto name = pick_roster_speaker(row.participants, row.remote);
    // The name is dereferenced only when the pick succeeded; otherwise the reason's text is
    // compared, so one column of expected values serves both.
    EXPECT_EQ(name ? *name : reason_text(name.error()), row.expected) << row.name;
  }
}

}  // namespace
}  // namespace inference_steps_test
}  // namespace quorvil::attribution
