/*
 * Locates a block with two plain searches and returns byte offsets into the caller's text instead
 * of copies.
 */
#include "chat/fenced_block.h"

namespace quorvil::chat {

std::optional<FencedBlock> find_fenced_block(std::string_view text, std::string_view marker) {
  constexpr std::string_view kFence = "```";
  const auto start = text.find(marker);
  if (start == std::string_view::npos) return std::nullopt;
  const auto body = start + marker.size();
  // The search starts after the marker, so the marker's own backticks are not taken for the close.
  // In "a```x b```" with marker "```x" the offsets are 1, 5, 7 and 10.
  const auto fence = text.find(kFence, body);
  if (fence == std::string_view::npos) return std::nullopt;
  return FencedBlock{start, body, fence, fence + kFence.size()};
}

}  // namespace quorvil::chat
