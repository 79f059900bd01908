// Server-sent event framing: cuts the bytes of a text/event-stream body, arriving in chunks of
// any size, into events with their name and data. Readers own one decoder per connection.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvil::core::net {

struct SseEvent {
  std::optional<std::string> event;  // the last `event:` line, trimmed
  std::string data;                  // the trimmed `data:` lines joined with "\n"
  bool operator==(const SseEvent&) const = default;
};

class SseDecoder {
 public:
  // Events are small JSON texts; a peer that never ends an event would otherwise grow the
  // buffer without bound.
  static constexpr std::size_t kDefaultMaxEventBytes = 8u << 20;

  explicit SseDecoder(std::size_t max_event_bytes = kDefaultMaxEventBytes);

  // Appends `chunk` and returns the events it completed, in stream order. Failures:
  // "invalid_utf8" (the bad event is dropped; events found before it in this call are lost
  // with it, later bytes stay buffered) and "event_too_large" (an event grew past the limit;
  // its bytes are skipped up to its end and decoding goes on after it; events completed in
  // the same call are returned first and the failure comes with the next call).
  Result<std::vector<SseEvent>> feed(std::string_view chunk);

  // Bytes held for an event not yet complete.
  std::size_t buffered() const { return m_buffer.size(); }

 private:
  std::size_t m_max_event_bytes;
  std::string m_buffer;
  // Bytes at the front of m_buffer already searched without finding a separator.
  std::size_t m_scanned = 0;
  // Skipping the rest of an oversized event.
  bool m_discarding = false;
};

}  // namespace quorvil::core::net
