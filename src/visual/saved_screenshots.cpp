/*
 * Selects a meeting's saved screenshots for handoff, as an index of names and digests or as
 * checked copies of the files. The folder is resolved and confined to the meeting, then
 * references, removals and verdicts are read and combined into one group per image. Those groups
 * feed either mode, or just the count when neither is asked for. Problems with the references or
 * removals end the call with an error, whereas an image file that is gone only adds a warning. The
 * caller's running total carries the size limit across calls.
 */
#include "visual/saved_screenshots.h"

#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/sha256.h"
#include "diagnostics/diagnostics_log.h"
#include "storage/bounded_file_read.h"
#include "visual/review_results.h"
#include "visual/screenshot_files.h"
#include "visual/screenshot_names.h"

namespace quorvil::visual {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOutsideMeeting = "Screenshot context is outside this meeting";
constexpr std::string_view kUnreadable = "Could not read saved screenshot context";

// Whether the path is there: none for an error other than "not found".
std::optional<bool> present(const fs::path& path) {
  std::error_code error;
  const bool found = fs::exists(path, error);
  if (error && error != std::errc::no_such_file_or_directory) return std::nullopt;
  return found;
}

// Created only together with its first reference, so `references.front()` is valid wherever a
// group is used.
struct Group {
  std::string image_file;
  std::vector<VisualReference> references;
};

// The references grouped by image in order of first appearance, review applied and removals
// dropped; a kept reference must name a valid stored file.
core::Result<std::vector<Group>> group_references(const std::map<std::string, Review>& reviews,
                                                  std::vector<VisualReference> references, const RemovedImages& removed) {
  std::vector<Group> groups;
  std::map<std::string, std::size_t> position;
  // Verdicts are applied before grouping, so an image whose references were all dropped as
  // irrelevant forms no group.
  for (auto& reference : apply_review_to_references(reviews, std::move(references))) {
    // Tested before the name, so a removed image with an unusable name is skipped, while the same
    // name on a kept reference fails the whole call.
    if (removed.contains(reference.image_file)) continue;
    QV_TRY(screenshot_file_extension(reference.image_file));
    auto [at, added] = position.try_emplace(reference.image_file, groups.size());
    if (added) groups.push_back({reference.image_file, {}});
    groups[at->second].references.push_back(std::move(reference));
  }
  return groups;
}

// The part before the first dot, or the whole name if there is none.
std::string digest_of(std::string_view image_file) { return std::string(image_file.substr(0, image_file.find('.'))); }

// Every extension other than "png" is held to the JPEG signature.
bool has_signature(std::string_view extension, std::string_view bytes) {
  if (extension == "png") return bytes.starts_with("\x89PNG\r\n\x1a\n");
  return bytes.starts_with("\xFF\xD8\xFF");
}

// Counts the verdicts themselves, so an irrelevant one is included even if its image is manual or
// no longer referenced.
std::size_t review_rejections(const std::map<std::string, Review>& reviews) {
  std::size_t count = 0;
  for (const auto& [image, review] : reviews) count += review.relevance == Relevance::Irrelevant ? 1 : 0;
  return count;
}

// The optional index file `name`: none when it is missing.
core::Result<std::optional<std::string>> read_index_file(const fs::path& folder, std::string_view name,
                                                         std::uint64_t limit, std::string_view unchecked) {
  // Presence is asked first, so a missing file comes back as an empty optional and not as an
  // error. `unchecked` is the message for when presence itself cannot be determined.
  const auto found = present(folder / name);
  if (!found) return core::fail(std::string(unchecked));
  if (!*found) return std::optional<std::string>();
  const fs::path path = QV_TRY(resolve_saved_screenshot_path(folder, name));
  return std::optional<std::string>(QV_TRY(read_file_limited(path, limit)));
}

// Copy mode over the groups: each chosen image read, checked and numbered.
core::Status copy_groups(const fs::path& folder, const std::vector<Group>& groups, const SavedScreenshotRequest& request,
                         std::uint64_t& running_total, SavedScreenshotSet& set) {
  for (const auto& group : groups) {
    // Without a selection every group is taken. A selected name that matches no group is passed
    // over without a warning.
    if (request.selection && !request.selection->contains(group.image_file)) continue;
    const auto found = present(folder / group.image_file);
    if (!found) return core::fail("Could not access screenshot");
    if (!*found) {
      // The one problem that does not stop the copy. From here on, any failure to resolve, read or
      // verify an image ends the whole call.
      set.warnings.push_back(
          fmt::format("A saved screenshot at {} ms is unavailable", group.references.front().speech_timestamp_ms));
      continue;
    }
    const fs::path path = QV_TRY(resolve_saved_screenshot_path(folder, group.image_file));
    std::string bytes = QV_TRY(read_file_limited(path, kMaxHandoffImageBytes));
    const std::string extension = QV_TRY(screenshot_file_extension(group.image_file));
    if (!has_signature(extension, bytes)) return core::fail("Saved screenshot is not a PNG or JPEG");
    const std::string digest = core::sha256_hex(bytes);
    // The stored name carries the SHA-256 of the content, so a file altered after saving is
    // refused here.
    if (digest != digest_of(group.image_file)) return core::fail("Saved screenshot content no longer matches its reference");
    // Added to the caller's total, so whatever was counted before this call uses up the same
    // limit. The total is not wound back on failure.
    running_total += bytes.size();
    if (running_total > kMaxHandoffBytes) return core::fail("Local handoff supports 100 MB total, including screenshots");
    // Numbered by the entries made so far, so skipped images leave no gaps: if the second of three
    // is missing, the copies are 001 and 002.
    std::string copy = fmt::format("{}{:03}.{}", kScreenshotCopyPrefix, set.entries.size() + 1, extension);
    set.entries.push_back({copy, digest, group.references});
    set.files.push_back({std::move(copy), std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
  }
  return core::ok();
}

}  // namespace

core::Result<fs::path> resolve_saved_screenshot_path(const fs::path& folder, std::string_view name) {
  const auto resolved = canonical_path(folder / name);
  if (!resolved) return core::fail("Saved screenshot context is unavailable");
  // Containment is tested on the resolved path and not on the name as given. `folder` should be
  // resolved already, as select_handoff_screenshots does before calling.
  if (!path_lies_within(*resolved, folder)) return core::fail(std::string(kOutsideMeeting));
  return *resolved;
}

// Reduces the reader's refusals to two messages: one for a file over the limit, one for everything
// else.
core::Result<std::string> read_file_limited(const fs::path& path, std::uint64_t limit) {
  auto content = storage::read_bounded_regular_file(path, limit);
  if (content) return std::move(*content);
  if (content.error() == storage::BoundedReadRefusal::TooLarge) {
    return core::fail("Saved screenshot context exceeds the handoff limit");
  }
  return core::fail(std::string(kUnreadable));
}

// The steps run from the outside in: folder, index files, groups, then the requested mode.
// `running_total` changes only in copy mode.
core::Result<SavedScreenshotSet> select_handoff_screenshots(const fs::path& meeting_dir,
                                                            const SavedScreenshotRequest& request,
                                                            std::uint64_t& running_total) {
  const auto there = present(meeting_dir / "data" / "visual-context");
  if (!there) return core::fail("Could not access saved screenshots");
  // A meeting that never saved a screenshot gives an empty set, not an error.
  if (!*there) return SavedScreenshotSet{};
  const auto meeting = canonical_path(meeting_dir);
  if (!meeting) return core::fail("Meeting is unavailable");
  const auto folder = canonical_path(meeting_dir / "data" / "visual-context");
  if (!folder) return core::fail("Saved screenshots are unavailable");
  // Both sides are resolved first, so the comparison is between real locations.
  if (!path_lies_within(*folder, *meeting)) return core::fail(std::string(kOutsideMeeting));

  auto listed = QV_TRY(read_index_file(*folder, kReferencesFileName, kMaxSavedReferencesBytes,
                                       "Could not access screenshot references"));
  // Without references there is nothing to group, so removals and verdicts are not read.
  if (!listed) return SavedScreenshotSet{};
  auto references = parse_visual_references(*listed);
  if (!references) return core::fail("Invalid saved screenshot references");
  if (references->size() > kMaxSavedReferences) return core::fail("Too many saved screenshot references");
  const auto removals = QV_TRY(read_index_file(*folder, kRemovedImagesFileName, kMaxRemovalsBytes,
                                               "Could not access screenshot removals"));
  // Removals that do not parse stop the call, so removed images are not offered again by mistake.
  // Damaged verdicts, by contrast, load as none and the selection goes on.
  const RemovedImages removed = removals ? QV_TRY(parse_removed_images(*removals)) : RemovedImages{};
  const auto reviews = reviews_by_image(load_reviews(*folder));
  const auto groups = QV_TRY(group_references(reviews, std::move(*references), removed));

  SavedScreenshotSet set;
  // Counted before the request's selection is applied, so it can exceed the number of entries.
  set.available = groups.size();
  // Takes precedence over copy mode and covers all groups, ignoring the selection. The digest
  // comes from the name alone; no image file is opened.
  if (request.index) {
    for (const auto& group : groups) set.entries.push_back({group.image_file, digest_of(group.image_file), group.references});
    return set;
  }
  // With neither mode requested the caller gets only the count.
  if (!request.copy) return set;
  QV_TRY(copy_groups(*folder, groups, request, running_total, set));
  // Reached only after a copy that succeeded, so failed handoffs leave no event here.
  core::Json details = core::Json::object();
  details["available_unique_images"] = set.available;
  details["explicit_selection"] = request.selection.has_value();
  details["included_images"] = set.entries.size();
  details["review_rejections"] = review_rejections(reviews);
  details["warning_count"] = set.warnings.size();
  diagnostics::append_diagnostics_event(*folder, "screenshot_handoff_selected", std::move(details));
  return set;
}

}  // namespace quorvil::visual
