// The speaker evidence of a batch attempt made from a short script, for tests of the
// attribution engine: who speaks when and on which input, the roster the meeting app shows
// every 500 ms, the observer's coverage gaps and the words. Both views of the record come out
// consistent with each other: the capture's 100 ms spans with their clock intervals (one clock
// for both inputs, or a second one for the microphone as a Linux "mix" capture has), 20 ms
// source-fact windows carrying the speaking input's signal, roster scans numbered by their
// place in the journal, and the words with their ordinals and texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "attribution/archive_clock_evidence.h"

namespace quorvil::testing {

inline constexpr std::string_view kScriptAttempt = "6f1c2a4e-8b3d-4c5e-9a7f-0123456789ab";

struct ScriptTurn {
  std::string speaker;  // the roster name; the user's own name speaks on the microphone
  std::string group;     // the provider speaker id of its words
  std::uint64_t start = 0;  // microseconds from the capture's start
  std::uint64_t end = 0;
  std::uint64_t words = 4;  // spread evenly over the turn
};

struct SpeakerScript {
  std::uint32_t sample_rate = 16000;
  std::uint64_t duration = 10'000'000;
  observation::CaptureSource capture = observation::CaptureSource::System;
  bool separate_microphone_clock = false;  // the microphone on a clock of its own
  std::string self = "Ana";
  std::vector<std::string> others = {"Ben", "Cleo"};
  std::vector<ScriptTurn> turns;
  std::vector<attribution::ObservationGap> gaps;  // no scans are taken inside them
  std::uint64_t scan_every = 500'000;
  std::uint64_t scan_width = 300'000;
  observation::AppBuild build = observation::WindowsFileVersion{{24, 1, 0, 7}};
  observation::TeamsLayout layout = observation::TeamsLayout::Gallery;
};

// The journal's evidence as the clock reader gives it (both inputs' intervals, facts, scans).
attribution::JournalEvidence script_journal(const SpeakerScript& script);
// The words of the turns in time order, ordinals from 0; texts "w0", "w1", ...
std::vector<attribution::WordRecord> script_words(const SpeakerScript& script);
// The bound evidence the loader hands the engine, its report made by the real attribution.
attribution::ArchiveClockEvidence script_evidence(const SpeakerScript& script);

}  // namespace quorvil::testing
