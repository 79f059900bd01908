#include "visual_commands/visual_context_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "core/text.h"
#include "diagnostics/diagnostics_log.h"
#include "platform/desktop_open/desktop_open.h"
#include "visual/screenshot_files.h"
#include "visual/screenshot_names.h"
#include "visual/visual_evidence.h"
#include "visual/visual_references.h"
#include "visual/visual_report.h"
#include "visual/visual_status.h"
#include "visual/visual_store.h"
#include "visual_commands/capture_loop.h"
#include "visual_commands/recording_visual_commands.h"
#include "visual_commands/screen_context_runtime.h"

namespace quorvil::visual_commands {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPausedStatus = "Screen context is paused";
constexpr std::string_view kFindingWindowStatus = "Finding a meeting window";
constexpr std::string_view kVisualDetectionStatus = "Screen context is on · live visual detection uploads changed screens";
constexpr std::string_view kTextOnlyStatus = "Screen context is on · live decisions use text only";
constexpr std::string_view kInvalidReport = "Invalid screenshot test report";

std::string_view status_text(const ScreenContextRuntime& runtime) {
  if (!runtime.ai_enabled) return kAiScreenshotsOffStatus;
  if (!runtime.capture_task || runtime.capture_task.is_finished()) return kPausedStatus;
  if (std::holds_alternative<AutomaticSource>(runtime.source)) return kFindingWindowStatus;
  if (std::holds_alternative<NoSource>(runtime.source)) return kChooseWindowStatus;
  if (runtime.window_unavailable) return visual::kWindowUnavailable;
  if (runtime.options && runtime.options->visual_detection_enabled) return kVisualDetectionStatus;
  return kTextOnlyStatus;
}

// A count of a test report: a non-negative integer.
core::Result<std::uint64_t> report_count(const core::Json& report, std::string_view key) {
  auto found = report.find(key);
  if (found == report.end() || !found->is_number_integer()) return core::fail(std::string(kInvalidReport));
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->get<std::int64_t>() < 0) return core::fail(std::string(kInvalidReport));
  return found->get<std::uint64_t>();
}

core::Status check_report_folder(const fs::path& folder) {
  struct stat status{};
  if (::stat(folder.c_str(), &status) != 0) return core::ok();
  if (!folder.has_parent_path() || !folder.parent_path().has_parent_path()) return core::fail("Invalid meeting path");
  const fs::path meeting = folder.parent_path().parent_path();
  const auto meeting_path = visual::canonical_path(meeting);
  if (!meeting_path) return core::fail("Meeting unavailable");
  const auto folder_path = visual::canonical_path(folder);
  if (!folder_path) return core::fail("Screenshot reports unavailable");
  if (!visual::path_lies_within(*folder_path, *meeting_path)) return core::fail("Screenshot reports outside meeting");
  return core::ok();
}

core::Status write_references(const fs::path& folder, const std::vector<visual::VisualReference>& references) {
  auto text = visual::serialize_visual_reference(references);
  if (!text) return core::fail("Could not serialize visual references");
  return visual::write_visual_file_atomic(folder / visual::kReferencesFileName, *text);
}

// The removal's changes, under the storage lock. Whole removals change the files in the order
// that keeps an interrupted one hidden: the removal named first, then the file, then the list.
core::Status remove_under_lock(const fs::path& folder, const std::string& image_file,
                               const std::optional<std::string>& manual_id) {
  core::PoisonableMutex::Guard storage(visual::visual_storage_lock());
  if (storage.poisoned()) return core::fail(std::string(visual::kStorageUnavailable));
  auto references = QV_TRY(visual::load_visual_references(folder));
  auto removed = QV_TRY(visual::load_removed_images(folder));
  if (!visual::references_use_image(references, image_file) && !removed.contains(image_file)) {
    return core::fail("Screenshot does not belong to this session");
  }
  if (manual_id) {
    if (manual_id->size() < 7 || !manual_id->starts_with("manual:")) return core::fail("Invalid manual screenshot ID");
    const auto before = references.size();
    visual::remove_manual_reference(references, image_file, *manual_id);
    if (visual::references_use_image(references, image_file)) {
      if (references.size() == before) return core::ok();
      return write_references(folder, references);
    }
  }
  removed.insert(image_file);
  QV_TRY(visual::save_removed_images(folder, removed));
  const fs::path image = folder / image_file;
  if (std::remove(image.c_str()) != 0 && errno != ENOENT) return core::fail("Could not remove screenshot file");
  (void)std::remove((folder / "glossary.json").c_str());
  visual::remove_image_references(references, image_file);
  return write_references(folder, references);
}

VisualImageViewerSnapshots& viewer_snapshots(const host::AppHandle& app) {
  static VisualImageViewerSnapshots unmanaged;  // for a handle without a state registry
  if (!app.states) return unmanaged;
  if (auto state = app.states->try_state<VisualImageViewerSnapshots>()) return *state;
  (void)app.states->try_manage(std::make_shared<VisualImageViewerSnapshots>());
  return *app.states->try_state<VisualImageViewerSnapshots>();
}

}  // namespace

core::Json get_visual_context_status(std::string session_id, host::AppHandle app) {
  auto state = app.states ? app.states->try_state<VisualContextState>() : nullptr;
  if (!state) return nullptr;
  core::PoisonableMutex::Guard slot(state->lock);
  if (slot.poisoned() || !state->runtime || state->runtime->session_id != session_id) return nullptr;
  return std::string(status_text(*state->runtime));
}

core::Result<core::Json> list_visual_context_monitors(host::AppHandle app) {
  const auto monitors = QV_TRY(visual::list_capture_monitors(capture_context(app)));
  core::Json list = core::Json::array();
  for (const auto& monitor : monitors) list.push_back(visual::monitor_json(monitor));
  return list;
}

core::Result<core::Json> get_visual_references(std::string session_id) {
  const auto shown = QV_TRY(visual::load_shown_screenshots(session_id));
  core::Json list = core::Json::array();
  for (const auto& reference : shown.references) {
    // A text that is not UTF-8 is refused as the file's writer refuses it.
    for (const std::string* text : {&reference.transcript_id, &reference.transcript_text, &reference.image_file}) {
      if (!core::is_valid_utf8(*text)) return core::fail("Could not serialize visual references");
    }
    core::Json entry = visual::visual_reference_json(reference);
    // The meeting view tells why the final review could not judge the screenshot.
    if (auto failed = shown.failed_reviews.find(reference.image_file); failed != shown.failed_reviews.end()) {
      entry["reviewFailure"] = failed->second;
    }
    list.push_back(std::move(entry));
  }
  return list;
}

core::Result<core::Json> get_visual_test_report(std::string session_id) {
  const fs::path folder = QV_TRY(visual::visual_context_dir_for_session(session_id));
  QV_TRY(check_report_folder(folder));
  const auto replay = QV_TRY(visual::read_visual_report(folder, "replay-report.json"));
  const auto review = QV_TRY(visual::read_visual_report(folder, "review.json"));
  if (!replay && !review) return core::Json(nullptr);
  std::uint64_t failed_reviews = 0;
  std::uint64_t failed_placements = 0;
  if (review) {
    if (!review->is_array()) return core::fail("Invalid screenshot review report");
    for (const auto& record : *review) {
      if (!record.is_object()) continue;
      if (auto relevance = record.find("relevance"); relevance != record.end() && *relevance == "failed") ++failed_reviews;
      if (auto error = record.find("placementError"); error != record.end() && !error->is_null()) ++failed_placements;
    }
  }
  std::uint64_t requests = 0, failed_requests = 0, screenshots = 0;
  if (replay) {
    if (!replay->is_object()) return core::fail(std::string(kInvalidReport));
    requests = QV_TRY(report_count(*replay, "requests"));
    failed_requests = QV_TRY(report_count(*replay, "failedRequests"));
    screenshots = QV_TRY(report_count(*replay, "screenshots"));
  }
  return core::Json{{"isTest", replay.has_value()},      {"requests", requests},
                    {"failedRequests", failed_requests}, {"screenshots", screenshots},
                    {"failedReviews", failed_reviews},   {"failedPlacements", failed_placements}};
}

core::Result<void> remove_visual_image(std::string session_id, std::string image_file,
                                       std::optional<std::string> manual_id, host::AppHandle app) {
  const fs::path folder = QV_TRY(visual::visual_context_dir_for_session(session_id));
  core::Status removed = visual::screenshot_file_extension(image_file).has_value()
                            ? remove_under_lock(folder, image_file, manual_id)
                            : core::fail("Invalid screenshot name");
  diagnostics::append_diagnostics_event(
      folder, "manual_image_removal",
      {{"imageFile", image_file},
       {"success", removed.has_value()},
       {"error", removed ? core::Json(nullptr) : core::Json(removed.error().message)}});
  if (!removed) return std::unexpected(std::move(removed.error()));
  visual::emit_visual_context_updated(app, session_id);
  return {};
}

core::Result<std::string> read_visual_image(std::string session_id, std::string image_file) {
  const auto screenshot = QV_TRY(visual::read_owned_screenshot(session_id, image_file));
  return visual::screenshot_data_url(screenshot);
}

core::Result<void> open_visual_image(std::string session_id, std::string image_file, host::AppHandle app) {
  const auto screenshot = QV_TRY(visual::read_owned_screenshot(session_id, image_file));
  return visual::open_screenshot_snapshot(screenshot, viewer_snapshots(app).snapshots,
                                          [](const fs::path& file) { return platform::open_with_default_application(file); });
}

}  // namespace quorvil::visual_commands
