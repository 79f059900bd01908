#include "chat/artifact_update.h"

#include "chat/fenced_block.h"
#include "core/text.h"

namespace quorvil::chat {
namespace {

constexpr std::string_view kOpener = "```artifact_update";
constexpr std::string_view kTypeKey = "artifactType";

// The object that opens at `start`, up to the brace that closes it; none when it never closes.
std::optional<std::string_view> balanced_object(std::string_view text, std::size_t start) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '{') ++depth;
    else if (c == '}' && --depth == 0) return text.substr(start, i - start + 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ArtifactUpdate> extract_artifact_update(std::string_view reply) {
  if (reply.find(kOpener) != std::string_view::npos) {
    const auto block = find_fenced_block(reply, kOpener);
    if (!block) return std::nullopt;
    std::string remaining(core::trim(reply.substr(0, block->start)));
    remaining += core::trim(reply.substr(block->end));
    return ArtifactUpdate{std::string(core::trim(reply.substr(block->body, block->fence - block->body))),
                          std::string(core::trim(remaining))};
  }
  const auto key = reply.find(kTypeKey);
  if (key == std::string_view::npos) return std::nullopt;
  const auto open = reply.rfind('{', key);
  if (open == std::string_view::npos) return std::nullopt;
  const auto object = balanced_object(reply, open);
  if (!object) return std::nullopt;
  return ArtifactUpdate{std::string(core::trim(*object)), std::nullopt};
}

}  // namespace quorvil::chat
