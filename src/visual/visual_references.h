// The two index files of a meeting's visual-context folder: "references.json", which ties each
// kept screenshot to the spoken line it accompanies, and "removed-images.json", the names of
// the screenshots the user threw away.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace quorvil::visual {

inline constexpr std::string_view kReferencesFileName = "references.json";
inline constexpr std::string_view kRemovedImagesFileName = "removed-images.json";

// One kept screenshot placed against an utterance; the members in the order of the file.
struct VisualReference {
  std::optional<std::uint64_t> placement_start_utf16;
  std::string transcript_id;
  std::string transcript_text;
  std::uint64_t speech_timestamp_ms = 0;
  std::uint64_t captured_at_ms = 0;
  std::uint64_t observed_until_ms = 0;
  std::string image_file;

  friend bool operator==(const VisualReference&, const VisualReference&) = default;
};

using RemovedImages = std::set<std::string>;

// The object form of one reference: placementStartUtf16 first when present.
core::Json visual_reference_json(const VisualReference& reference);

// The list's text: two-space indentation, no final line feed, "[]" when empty. "Could not
// serialize visual references" when a text is not UTF-8.
core::Result<std::string> serialize_visual_reference(const std::vector<VisualReference>& references);

// The references of a "references.json" text; the parser's message (with line and column)
// when it is not a list of references.
core::Result<std::vector<VisualReference>> parse_visual_references(std::string_view text);

// The folder's references; none stored gives an empty list. "Could not read screen context"
// for an unreadable file, "Invalid screen-context references" for one that is not a list of
// references (a member given twice or a required one missing included; unknown ones skipped).
core::Result<std::vector<VisualReference>> load_visual_references(const std::filesystem::path& folder);

// The folder's removed names; none stored gives the empty set, a repeated name counts once.
// "Could not read screenshot removals" / "Invalid screenshot removals".
core::Result<RemovedImages> load_removed_images(const std::filesystem::path& folder);
// The names of a "removed-images.json" text; "Invalid screenshot removals" when it is not a
// list of texts.
core::Result<RemovedImages> parse_removed_images(std::string_view text);

// Replaces "removed-images.json" with the compact array of the names in the set's order.
core::Status save_removed_images(const std::filesystem::path& folder, const RemovedImages& removed);

}  // namespace quorvil::visual
