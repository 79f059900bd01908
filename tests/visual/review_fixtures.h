// Transcript lines for the review tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "storage/transcript_line.h"

namespace quorvil::visual::fixtures {

// Builds a transcript line from the four fields the review tests need; without an end argument the
// end time stays empty, so the reader has to derive it.
inline storage::TranscriptLine review_line(std::string id, std::uint64_t at, std::string text,
                                           std::optional<std::uint64_t> end = std::nullopt) {
  storage::TranscriptLine line;
  line.id = std::move(id);
  line.timestamp = at;
  line.end_timestamp = end;
  line.text = std::move(text);
  return line;
}

}  // namespace quorvil::visual::fixtures
