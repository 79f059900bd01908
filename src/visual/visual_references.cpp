#include "visual/visual_references.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/json_strict.h"
#include "visual/visual_store.h"

namespace quorvil::visual {
namespace {

namespace fs = std::filesystem;

enum class ReadFault { Unreadable, Invalid };

// The whole file; none when nothing is there.
std::expected<std::optional<std::string>, ReadFault> read_if_present(const fs::path& path) {
  core::UniqueFd file = core::open_retrying(path, O_RDONLY | O_CLOEXEC);
  if (file.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(ReadFault::Unreadable);
  }
  std::string content;
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(ReadFault::Unreadable);
    if (got == 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return std::optional<std::string>(std::move(content));
}

std::optional<std::uint64_t> unsigned_member(const core::Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

std::optional<std::string> string_member(const core::Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<VisualReference> reference_from(const core::Json& object) {
  if (!object.is_object()) return std::nullopt;
  VisualReference reference;
  if (object.contains("placementStartUtf16")) {
    reference.placement_start_utf16 = unsigned_member(object, "placementStartUtf16");
    if (!reference.placement_start_utf16) return std::nullopt;
  }
  auto id = string_member(object, "transcriptId");
  auto text = string_member(object, "transcriptText");
  auto spoken = unsigned_member(object, "speechTimestampMs");
  auto captured = unsigned_member(object, "capturedAtMs");
  auto observed = unsigned_member(object, "observedUntilMs");
  auto image = string_member(object, "imageFile");
  if (!id || !text || !spoken || !captured || !observed || !image) return std::nullopt;
  reference.transcript_id = std::move(*id);
  reference.transcript_text = std::move(*text);
  reference.speech_timestamp_ms = *spoken;
  reference.captured_at_ms = *captured;
  reference.observed_until_ms = *observed;
  reference.image_file = std::move(*image);
  return reference;
}

}  // namespace

core::Json visual_reference_json(const VisualReference& reference) {
  core::Json object = core::Json::object();
  if (reference.placement_start_utf16) object["placementStartUtf16"] = *reference.placement_start_utf16;
  object["transcriptId"] = reference.transcript_id;
  object["transcriptText"] = reference.transcript_text;
  object["speechTimestampMs"] = reference.speech_timestamp_ms;
  object["capturedAtMs"] = reference.captured_at_ms;
  object["observedUntilMs"] = reference.observed_until_ms;
  object["imageFile"] = reference.image_file;
  return object;
}

core::Result<std::string> serialize_visual_reference(const std::vector<VisualReference>& references) {
  core::Json list = core::Json::array();
  for (const auto& reference : references) list.push_back(visual_reference_json(reference));
  try {
    return list.dump(2);
  } catch (const nlohmann::json::exception&) {
    return core::fail("Could not serialize visual references");
  }
}

core::Result<std::vector<VisualReference>> load_visual_references(const fs::path& folder) {
  auto text = read_if_present(folder / kReferencesFileName);
  if (!text) return core::fail("Could not read screen context");
  if (!*text) return std::vector<VisualReference>{};
  auto parsed = core::parse_json_unique_keys(**text);
  if (!parsed || !parsed->is_array()) return core::fail("Invalid screen-context references");
  std::vector<VisualReference> references;
  references.reserve(parsed->size());
  for (const auto& element : *parsed) {
    auto reference = reference_from(element);
    if (!reference) return core::fail("Invalid screen-context references");
    references.push_back(std::move(*reference));
  }
  return references;
}

core::Result<RemovedImages> load_removed_images(const fs::path& folder) {
  auto text = read_if_present(folder / kRemovedImagesFileName);
  if (!text) return core::fail("Could not read screenshot removals");
  if (!*text) return RemovedImages{};
  auto parsed = core::parse_json(**text);
  if (!parsed || !parsed->is_array()) return core::fail("Invalid screenshot removals");
  RemovedImages removed;
  for (const auto& element : *parsed) {
    if (!element.is_string()) return core::fail("Invalid screenshot removals");
    removed.insert(element.get<std::string>());
  }
  return removed;
}

core::Status save_removed_images(const fs::path& folder, const RemovedImages& removed) {
  core::Json list = core::Json::array();
  for (const auto& name : removed) list.push_back(name);
  std::string text;
  try {
    text = list.dump();
  } catch (const nlohmann::json::exception&) {
    return core::fail("Could not serialize screenshot removals");
  }
  return write_visual_file_atomic(folder / kRemovedImagesFileName, text);
}

}  // namespace quorvil::visual
