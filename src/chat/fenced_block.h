#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvil::chat {

// A block an answer opens with a marker such as "```files_modified" and closes with "```".
struct FencedBlock {
  std::size_t start;  // where the marker begins
  std::size_t body;   // just after the marker
  std::size_t fence;  // where the closing fence begins
  std::size_t end;    // just after the closing fence
};

// The first block opened by `marker` in `text`; none when there is none or it never closes.
std::optional<FencedBlock> find_fenced_block(std::string_view text, std::string_view marker);

}  // namespace quorvil::chat
