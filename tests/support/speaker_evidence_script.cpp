/*
 * Turns a short script of speaking turns into the evidence the attribution engine reads. The turns
 * are first laid out as bit masks over 20 ms slots, and both the signal facts and the roster scans
 * are read from those masks, so they agree on who speaks when. The journal is built span by span
 * with its scans numbered in between, the words are derived from the turns directly, and the final
 * step runs the program's real attribution over both and binds the results together.
 */
#include "support/speaker_evidence_script.h"

#include <algorithm>
#include <map>

#include "capture/meeting_observation.h"
#include "summary/attribution_policies.h"

namespace quorvil::testing {
namespace speaker_script {

constexpr std::uint64_t kSpanUs = 100'000;
constexpr std::uint64_t kWindowUs = 20'000;
constexpr std::uint64_t kMicrophoneClockOffset = 1'000'000'000;

// Who speaks in each 20 ms of the script: bit 0 the user, bit i the i-th other participant.
class Speaking {
 public:
  // Turns are widened to whole slots: one from 30,000 to 50,000 marks slots 1 and 2, that is
  // 20,000 to 60,000. The extra slot covers the script's very end, and what a turn has beyond it
  // is dropped.
  explicit Speaking(const SpeakerScript& script) : m_slots(script.duration / kWindowUs + 1, 0) {
    for (const auto& turn : script.turns) {
      const std::uint64_t bit = speaker_bit(script, turn.speaker);
      for (std::uint64_t slot = turn.start / kWindowUs; slot < m_slots.size() && slot * kWindowUs < turn.end; ++slot) {
        m_slots[slot] |= bit;
      }
    }
  }
  // Whether the speaker of `bit` speaks at `t`.
  bool at(std::uint64_t t, std::uint64_t bit) const {
    const std::uint64_t slot = t / kWindowUs;
    return slot < m_slots.size() && (m_slots[slot] & bit) != 0;
  }
  static std::uint64_t speaker_bit(const SpeakerScript& script, const std::string& speaker) {
    if (speaker == script.self) return 1;
    // Bit 0 is the user's, so others start at bit 1 (with the default names, Ben is 2 and Cleo 4).
    // Stopping at 63 keeps the shift within 64 bits; a name not found gives 0, which marks no slot
    // and never counts as speaking.
    for (std::size_t i = 0; i < script.others.size() && i < 63; ++i) {
      if (script.others[i] == speaker) return std::uint64_t{1} << (i + 1);
    }
    return 0;
  }

 private:
  std::vector<std::uint64_t> m_slots;
};

observation::FactsInput measured(bool speaking, std::uint32_t frames) {
  observation::FactsInput input;
  input.kind = observation::FactsInput::Kind::Measured;
  // Silence still reports its frame count, with the other values zero, so it reads as measured
  // quiet and not as a lack of data.
  input.raw = {frames, speaking ? frames : 0, speaking ? 0.04 * frames : 0.0, speaking ? 0.3 : 0.0};
  return input;
}

observation::JournalSourceFacts span_facts(const SpeakerScript& script, const Speaking& speaking, std::uint64_t start,
                                            std::uint64_t end) {
  const auto frames = static_cast<std::uint32_t>(kWindowUs * script.sample_rate / 1'000'000);
  observation::JournalSourceFacts facts{2, frames, false, false, std::nullopt, {}};
  for (std::uint64_t t = start; t < end; t += kWindowUs) {
    // Sampled at the middle, since a window that starts off the 20 ms grid would straddle two
    // slots.
    const std::uint64_t middle = t + kWindowUs / 2;
    observation::FactsWindow window;
    // Counted from the span's own start, not the capture's: at 16,000 Hz the windows begin at
    // frames 0, 320, 640, 960 and 1280.
    window.first_frame = (t - start) * script.sample_rate / 1'000'000;
    window.frames = frames;
    window.microphone = measured(speaking.at(middle, 1), frames);
    // Every bit but the user's: one other participant speaking is enough to put signal on the
    // loopback.
    window.loopback = measured(speaking.at(middle, ~std::uint64_t{1}), frames);
    window.microphone_after_processing = window.microphone.raw;
    facts.windows.push_back(window);
  }
  return facts;
}

bool inside_gap(const SpeakerScript& script, std::uint64_t start, std::uint64_t end) {
  // Both ends are inclusive, so merely touching counts: a gap starting at 800,000 drops the scan
  // from 500,000 to 800,000.
  return std::ranges::any_of(script.gaps, [&](const auto& gap) { return gap.start <= end && start <= gap.end; });
}

observation::CompleteScan roster_at(const SpeakerScript& script, const Speaking& speaking, std::uint64_t middle) {
  observation::CompleteScan scan;
  scan.surface = 1;
  scan.layout = script.layout;
  scan.build = script.build;
  scan.participants.push_back({script.self, speaking.at(middle, 1) ? observation::ParticipantActivity::Active
                                                        : observation::ParticipantActivity::Inactive,
                               true, false});
  for (const auto& name : script.others) {
    scan.participants.push_back(
        {name, speaking.at(middle, Speaking::speaker_bit(script, name)) ? observation::ParticipantActivity::Active : observation::ParticipantActivity::Inactive, false, false});
  }
  return scan;
}

}  // namespace speaker_script

attribution::JournalEvidence script_journal(const SpeakerScript& script) {
  using namespace speaker_script;
  const Speaking speaking(script);
  attribution::JournalEvidence journal;
  journal.schema_version = 2;
  journal.profile = {std::string(capture::kSelectorSetIdentifier), std::string(summary::kSelectorLocale), script.capture,
                     false, std::string("pcm_f32le")};
  // A separate clock changes the microphone's interval alone, in quality and by a fixed offset;
  // the loopback keeps the capture's times, and so do scans and words.
  const std::uint8_t microphone_quality = script.separate_microphone_clock ? 1 : 0;
  const std::uint64_t microphone_offset = script.separate_microphone_clock ? kMicrophoneClockOffset : 0;
  std::uint64_t items = 1;  // the profile comes first
  std::uint64_t next_scan = 0;
  for (std::uint64_t start = 0; start < script.duration; start += kSpanUs) {
    const std::uint64_t end = std::min(start + kSpanUs, script.duration);
    // Scans that end within this span are journaled before it.
    for (; next_scan + script.scan_width <= end && next_scan < script.duration; next_scan += script.scan_every) {
      const std::uint64_t scan_end = next_scan + script.scan_width;
      // A scan lost to a gap takes no journal number and is left out of the complete count, while
      // the loop still moves on to the next one.
      if (inside_gap(script, next_scan, scan_end)) continue;
      // The number is shared with the spans. By default the profile is 0, the first two spans are
      // 1 and 2, and the scan ending at 300,000 takes 3, ahead of the span that ends with it.
      journal.scans.push_back({roster_at(script, speaking, next_scan + script.scan_width / 2), items++, 1, next_scan, scan_end, 1});
      ++journal.complete_scans;
    }
    const std::uint64_t first_frame = start * script.sample_rate / 1'000'000;
    // Taken as a difference of rounded positions so that spans join without losing frames: at
    // 11,025 Hz the first two hold 1102 and 1103, together the 2205 of 200 ms.
    const std::uint64_t frames = end * script.sample_rate / 1'000'000 - first_frame;
    journal.spans.push_back({first_frame, frames,
                             observation::ClockInterval{1, microphone_quality, start + microphone_offset, end + microphone_offset},
                             observation::ClockInterval{1, 0, start, end}});
    journal.facts.push_back(span_facts(script, speaking, start, end));
    journal.uncertainty.push_back({"callback-clock-uncalibrated"});
    ++items;
  }
  for (const auto& gap : script.gaps) journal.gaps.push_back(gap);
  journal.journal_sha256 = std::string(64, 'a');
  return journal;
}

std::vector<attribution::WordRecord> script_words(const SpeakerScript& script) {
  std::vector<attribution::WordRecord> words;
  std::vector<const ScriptTurn*> turns;
  for (const auto& turn : script.turns) turns.push_back(&turn);
  // Stable, so turns that start together keep the script's order and the ordinals stay the same
  // from run to run.
  std::ranges::stable_sort(turns, [](const auto* a, const auto* b) { return a->start < b->start; });
  for (const auto* turn : turns) {
    // The floor of 1 avoids dividing by zero for a turn without words, which then adds none.
    const std::uint64_t step = (turn->end - turn->start) / std::max<std::uint64_t>(turn->words, 1);
    for (std::uint64_t i = 0; i < turn->words; ++i) {
      const std::uint64_t start = turn->start + i * step;
      // A word fills four fifths of its step and leaves a pause. Four words from 1,000,000 to
      // 3,000,000 have a step of 500,000, so the first ends at 1,400,000 and the second starts at
      // 1,500,000. The list's size before the insertion is the ordinal, which runs on across
      // turns.
      words.push_back({{std::string(kScriptAttempt), turn->group}, words.size(), start, start + step * 4 / 5});
    }
  }
  return words;
}

attribution::ArchiveClockEvidence script_evidence(const SpeakerScript& script) {
  auto journal = script_journal(script);
  attribution::ArchiveClockEvidence evidence;
  evidence.words = script_words(script);
  // Used as a sorted set: each speaker identity is listed once, however many words it has.
  std::map<std::pair<std::string, std::string>, bool> identities;
  for (const auto& word : evidence.words) {
    identities[{word.identity.attempt_id, word.identity.provider_speaker_id}] = true;
    std::string text = "w";
    text += std::to_string(word.ordinal);
    evidence.word_texts.push_back(std::move(text));
  }
  for (const auto& [identity, seen] : identities) evidence.identities.push_back({identity.first, identity.second});
  evidence.word_count = evidence.words.size();
  const std::uint64_t frames = script.duration * script.sample_rate / 1'000'000;
  evidence.binding = storage::EvidenceBinding{std::string(kScriptAttempt), 7, "meeting-1",
                                              "1b4e28ba-2fa1-11d2-883f-0016d3cca427", 3, script.sample_rate, 1, frames,
                                              std::string(64, 'b'), journal.journal_sha256, std::string(64, 'c')};
  evidence.clock_qualities = attribution::clock_quality_set(journal);
  // The first scan that yields a key decides; with no scans, as when gaps cover them all, the key
  // stays as it was initialised.
  for (const auto& scan : journal.scans) {
    evidence.compatibility = attribution::compatibility_key_for_scan(journal.profile, scan, evidence.clock_qualities);
    if (evidence.compatibility) break;
  }
  evidence.report = attribution::attribute_word_sources(script.sample_rate, evidence.words, journal);
  evidence.counts = {journal.spans.size(), evidence.words.size(), journal.complete_scans, journal.unavailable_scans,
                     journal.gaps.size()};
  evidence.clock = attribution::assemble_clock_evidence(journal);
  return evidence;
}

}  // namespace quorvil::testing
