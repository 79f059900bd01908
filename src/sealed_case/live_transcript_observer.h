// The recording check's live transcript observer: while a check has registered one, every
// "transcript:line" the program delivers of the meeting it watches adds to its line count and
// its collected text. Without a registered observer, observing does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.h"

namespace quorvil::sealed_case {

// The collected text stays below this many bytes.
inline constexpr std::size_t kLiveTextLimit = 65536;

struct LiveTranscriptObserver {
  std::string text;
  // The meeting whose lines count; none counts nothing.
  std::optional<std::string> session;
  std::uint64_t lines = 0;
  // Set just before the finish: lines after it are not counted.
  bool frozen = false;

  bool operator==(const LiveTranscriptObserver&) const = default;
};

// The observer and its lock, shared by the check and the delivery path.
struct LiveTranscriptObserverSlot {
  std::mutex mutex;
  LiveTranscriptObserver observer;

  LiveTranscriptObserver copy() {
    std::lock_guard lock(mutex);
    return observer;
  }
};

// Registers (or, with null, removes) the observer the delivered lines go to.
void register_live_transcript_observer(std::shared_ptr<LiveTranscriptObserverSlot> slot);

// The "transcript:line" payload as delivered; one that is no well-formed line is ignored.
void observe_live_text(const core::Json& payload);

}  // namespace quorvil::sealed_case
