// The speaker script of the attribution benchmarks' long meetings: the people take turns in
// order, each turn ending a tenth of its length before the next one starts, with the words
// spread evenly over the turns and each person's words in the provider group of their place
// ("spk_0" for the first). The first person is the user, on the microphone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench_size.h"
#include "support/speaker_evidence_script.h"

namespace quorvil::bench {

// Built by appending: an optimised GCC 12 build misreads a literal-plus-string as overflowing.
inline std::string numbered(std::string_view prefix, std::size_t i) {
  std::string out(prefix);
  out += std::to_string(i);
  return out;
}

// "Person 0" to "Person <count - 1>".
inline std::vector<std::string> numbered_people(std::size_t count) {
  std::vector<std::string> people;
  for (std::size_t i = 0; i < count; ++i) people.push_back(numbered("Person ", i));
  return people;
}

inline testing::SpeakerScript turn_taking_script(const std::vector<std::string>& people,
                                                 observation::CaptureSource capture, std::uint64_t duration,
                                                 std::uint64_t turns, std::uint64_t words) {
  testing::SpeakerScript script;
  script.capture = capture;
  script.duration = duration;
  script.self = people.front();
  script.others.assign(people.begin() + 1, people.end());
  const std::uint64_t length = duration / turns;
  for (std::uint64_t i = 0; i < turns; ++i) {
    script.turns.push_back({people[i % people.size()], numbered("spk_", i % people.size()), i * length,
                            (i + 1) * length - length / 10, words / turns});
  }
  return script;
}

// Six speakers, the user "Ana" among them, in 1,000 turns of 7.2 s with 100,000 words: a
// two-hour meeting (a minute of 20 turns and 800 words in the smoke run).
inline testing::SpeakerScript six_speaker_meeting(observation::CaptureSource capture) {
  return turn_taking_script({"Ana", "Ben", "Cleo", "Dev", "Eli", "Fay"}, capture,
                            sized<std::uint64_t>(7'200'000'000, 60'000'000), sized<std::uint64_t>(1'000, 20),
                            sized<std::uint64_t>(100'000, 800));
}

}  // namespace quorvil::bench
