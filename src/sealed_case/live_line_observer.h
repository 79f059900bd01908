// The capture checks' line observer: while a check has registered one, every "transcript:line"
// the program delivers of the meeting it watches is counted, and each of the ten cue words
// spoken as a whole word in it raises its flag for good. A line too long, or one past the
// count's bound, raises the overflow flag instead. Without a registered observer, observing
// does nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quorvil::sealed_case {

// In the order of their flags.
inline constexpr std::array<std::string_view, 10> kLiveCueWords = {
    "amber", "birch", "cedar", "delta", "eagle", "forest", "garden", "harbor", "island", "juniper"};
inline constexpr std::size_t kLiveLineTextLimit = 65536;
inline constexpr std::uint64_t kLiveLineCountLimit = 100000;

struct LiveLineObserver {
  // The meeting whose lines count; none counts nothing.
  std::optional<std::string> session;
  bool closed = false;
  std::uint64_t lines = 0;
  std::array<bool, kLiveCueWords.size()> cues{};
  bool overflow = false;

  bool operator==(const LiveLineObserver&) const = default;
};

struct LiveLineObserverSlot {
  std::mutex mutex;
  LiveLineObserver observer;

  LiveLineObserver copy() {
    std::lock_guard lock(mutex);
    return observer;
  }
};

// Registers (or, with null, removes) the observer the delivered lines go to.
void register_live_line_observer(std::shared_ptr<LiveLineObserverSlot> slot);

// The "transcript:line" payload as delivered; one that is no well-formed line is ignored.
void observe_live_line(const core::Json& payload);

// Whether a maximal run of ASCII letters in `text` equals `word`, letters compared without
// regard to case: the digits, punctuation, white space and every byte of a non-ASCII character
// between the words split them.
bool contains_word(std::string_view text, std::string_view word);

}  // namespace quorvil::sealed_case
