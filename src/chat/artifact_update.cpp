/*
 * Finds a retired update in an agent's reply in one of two shapes and copies its JSON text out
 * without parsing it. A reply that holds the fenced opener is judged by its fence alone; the
 * search by key and brace runs only when the opener is absent.
 */
#include "chat/artifact_update.h"

#include "chat/fenced_block.h"
#include "core/json_outside_strings.h"
#include "core/text.h"

namespace quorvil::chat {
namespace {

constexpr std::string_view kOpener = "```artifact_update";
constexpr std::string_view kTypeKey = "artifactType";

// The object that opens at `start`, up to the brace that closes it; none when it never closes.
std::optional<std::string_view> balanced_object(std::string_view text, std::size_t start) {
  int depth = 0;
  const auto close = core::find_outside_json_strings(text, start, [&depth](char c) {
    if (c == '{') ++depth;
    // For {"a":{}} the depth runs 1, 2, 1, 0, and the brace that brings it to 0 stops the search.
    return c == '}' && --depth == 0;
  });
  if (!close) return std::nullopt;
  return text.substr(start, *close - start + 1);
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
  // The nearest brace before the key is taken, so {"a":{"artifactType":1}} yields only the inner
  // object.
  const auto open = reply.rfind('{', key);
  if (open == std::string_view::npos) return std::nullopt;
  const auto object = balanced_object(reply, open);
  if (!object) return std::nullopt;
  return ArtifactUpdate{std::string(core::trim(*object)), std::nullopt};
}

}  // namespace quorvil::chat
