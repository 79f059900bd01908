// What one pass of a whole-monitor fixture capture learnt, and the two files a failed attempt
// leaves in the fixture directory: "whole-monitor-overlay-query.json" with the whole record and
// "whole-monitor-first-failure.json" with the stage, the case's progress and the frame
// statistics. Both are created exclusively, flushed and never rewritten: the first failure of
// a check is the one that stays on disk.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/record.h"
#include "host/app_handle.h"
#include "selfcheck/whole_monitor/frame_statistics.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kOverlayQueryFile = "whole-monitor-overlay-query.json";
inline constexpr std::string_view kFirstFailureFile = "whole-monitor-first-failure.json";
inline constexpr std::size_t kOverlayFileLimit = 4096;

using PixelBounds = std::array<std::uint64_t, 4>;
using PointRect = std::array<double, 4>;

// The members before the control statistics, in the files' order. The canvas, metadata and
// stream members are kept at their initial values by every step of this capture.
struct OverlayQueryHead {
  std::optional<bool> cursor_reference_visible;
  bool cg_available = false;
  std::uint64_t candidate_count = 0;
  bool signature_verified = false;
  std::uint64_t sc_match_count = 0;
  bool sc_owner_available = false;
  bool sc_identity_matches = false;
  bool window_control_captured = false;
  bool filter_geometry_available = false;
  double filter_x_points = 0;
  double filter_y_points = 0;
  double filter_width_points = 0;
  double filter_height_points = 0;
  double filter_point_pixel_scale = 0;
  bool filter_native_size_matches_candidate = false;
  std::uint32_t config_width_pixels = 0;
  std::uint32_t config_height_pixels = 0;
  bool config_ignores_global_clip = false;
  bool config_scales_to_fit = false;
  bool config_source_rect_empty = false;
  bool config_destination_rect_empty = false;
  bool config_transparent_background_requested = false;
  bool display_domain_control = false;
  bool display_identity_matches = false;
  bool canvas_dimensions_valid = false;
  std::uint64_t canvas_pixels_scanned = 0;
  std::uint64_t canvas_outside_nonzero_pixels = 0;
  std::uint64_t canvas_inside_nonpremultiplied_pixels = 0;
  std::uint64_t canvas_visible_alpha_pixels = 0;
  std::optional<PixelBounds> canvas_nonzero_bounds;
  std::uint64_t canvas_alpha_pixels = 0;
  std::optional<PixelBounds> canvas_alpha_bounds;
  std::uint64_t canvas_outside_nonpremultiplied_pixels = 0;
  bool metadata_probe_attempted = false;
  bool metadata_capture_completed = false;
  bool metadata_probe_timed_out = false;
  bool metadata_probe_failed = false;
  bool metadata_identity_attested = false;
  std::optional<PointRect> metadata_screen_rect;
  std::optional<PointRect> metadata_content_rect;
  std::optional<PointRect> metadata_bounding_rect;
  std::optional<double> metadata_content_scale;
  std::optional<double> metadata_scale_factor;
  bool stream_primary_control = false;
  bool stream_start_ack = false;
  bool stream_stop_ack = false;
  bool stream_actor_ended = false;
  bool stream_complete_frame = false;
  bool stream_same_frame_metadata = false;

  bool operator==(const OverlayQueryHead&) const = default;
  static constexpr auto fields() {
    using R = OverlayQueryHead;
    return core::record<R>(
        "OverlayQueryHead", core::field("cursorReferenceVisible", &R::cursor_reference_visible),
        core::field("cgAvailable", &R::cg_available), core::field("candidateCount", &R::candidate_count),
        core::field("signatureVerified", &R::signature_verified), core::field("scMatchCount", &R::sc_match_count),
        core::field("scOwnerAvailable", &R::sc_owner_available),
        core::field("scIdentityMatches", &R::sc_identity_matches),
        core::field("windowControlCaptured", &R::window_control_captured),
        core::field("filterGeometryAvailable", &R::filter_geometry_available),
        core::field("filterXPoints", &R::filter_x_points), core::field("filterYPoints", &R::filter_y_points),
        core::field("filterWidthPoints", &R::filter_width_points),
        core::field("filterHeightPoints", &R::filter_height_points),
        core::field("filterPointPixelScale", &R::filter_point_pixel_scale),
        core::field("filterNativeSizeMatchesCandidate", &R::filter_native_size_matches_candidate),
        core::field("configWidthPixels", &R::config_width_pixels),
        core::field("configHeightPixels", &R::config_height_pixels),
        core::field("configIgnoresGlobalClip", &R::config_ignores_global_clip),
        core::field("configScalesToFit", &R::config_scales_to_fit),
        core::field("configSourceRectEmpty", &R::config_source_rect_empty),
        core::field("configDestinationRectEmpty", &R::config_destination_rect_empty),
        core::field("configTransparentBackgroundRequested", &R::config_transparent_background_requested),
        core::field("displayDomainControl", &R::display_domain_control),
        core::field("displayIdentityMatches", &R::display_identity_matches),
        core::field("canvasDimensionsValid", &R::canvas_dimensions_valid),
        core::field("canvasPixelsScanned", &R::canvas_pixels_scanned),
        core::field("canvasOutsideNonzeroPixels", &R::canvas_outside_nonzero_pixels),
        core::field("canvasInsideNonpremultipliedPixels", &R::canvas_inside_nonpremultiplied_pixels),
        core::field("canvasVisibleAlphaPixels", &R::canvas_visible_alpha_pixels),
        core::field("canvasNonzeroBounds", &R::canvas_nonzero_bounds),
        core::field("canvasAlphaPixels", &R::canvas_alpha_pixels),
        core::field("canvasAlphaBounds", &R::canvas_alpha_bounds),
        core::field("canvasOutsideNonpremultipliedPixels", &R::canvas_outside_nonpremultiplied_pixels),
        core::field("metadataProbeAttempted", &R::metadata_probe_attempted),
        core::field("metadataCaptureCompleted", &R::metadata_capture_completed),
        core::field("metadataProbeTimedOut", &R::metadata_probe_timed_out),
        core::field("metadataProbeFailed", &R::metadata_probe_failed),
        core::field("metadataIdentityAttested", &R::metadata_identity_attested),
        core::field("metadataScreenRect", &R::metadata_screen_rect),
        core::field("metadataContentRect", &R::metadata_content_rect),
        core::field("metadataBoundingRect", &R::metadata_bounding_rect),
        core::field("metadataContentScale", &R::metadata_content_scale),
        core::field("metadataScaleFactor", &R::metadata_scale_factor),
        core::field("streamPrimaryControl", &R::stream_primary_control),
        core::field("streamStartAck", &R::stream_start_ack), core::field("streamStopAck", &R::stream_stop_ack),
        core::field("streamActorEnded", &R::stream_actor_ended),
        core::field("streamCompleteFrame", &R::stream_complete_frame),
        core::field("streamSameFrameMetadata", &R::stream_same_frame_metadata));
  }
};

// The members after the control statistics, before the frame statistics.
struct OverlayQueryTail {
  bool controls_stable = false;
  bool native_whitelist_capture = false;
  bool scene_owner_verified = false;
  bool scene_windows_verified = false;
  bool native_scene_verified = false;
  bool oneshot_request_completed = false;
  bool oneshot_actor_ended = false;
  bool child_windows_excluded = false;
  bool menu_bar_excluded = false;

  bool operator==(const OverlayQueryTail&) const = default;
  static constexpr auto fields() {
    using R = OverlayQueryTail;
    return core::record<R>(
        "OverlayQueryTail", core::field("controlsStable", &R::controls_stable),
        core::field("nativeWhitelistCapture", &R::native_whitelist_capture),
        core::field("sceneOwnerVerified", &R::scene_owner_verified),
        core::field("sceneWindowsVerified", &R::scene_windows_verified),
        core::field("nativeSceneVerified", &R::native_scene_verified),
        core::field("oneshotRequestCompleted", &R::oneshot_request_completed),
        core::field("oneshotActorEnded", &R::oneshot_actor_ended),
        core::field("childWindowsExcluded", &R::child_windows_excluded),
        core::field("menuBarExcluded", &R::menu_bar_excluded));
  }
};

struct OverlayQueryStats {
  OverlayQueryHead head;
  ControlStatistics control;
  OverlayQueryTail tail;
  FrameStatistics frame;
  // The attempt's failure code once one is set; never written to the files.
  std::optional<std::string> failure;

  bool operator==(const OverlayQueryStats&) const = default;
};

// A step's answer, or the statistics completed with its failure code.
template <class T>
using OverlayResult = std::expected<T, OverlayQueryStats>;

// A copy of `stats` with `code` as its failure.
OverlayQueryStats with_failure(OverlayQueryStats stats, std::string_view code);

// The files' object: every member of the four parts, flat, in their order.
core::Json overlay_query_object(const OverlayQueryStats& stats);

struct FailureContext {
  std::optional<std::uint64_t> step;
  std::optional<std::uint64_t> frames_validated;
  std::optional<bool> restored_position;
  std::optional<bool> incognito_active;

  bool operator==(const FailureContext&) const = default;
};

// The case's step and progress under its lock (none while no case record is installed), then
// the incognito flag (none where that state is not managed).
FailureContext take_failure_context(const host::AppHandle& app);

enum class FailureStage { BeforeWhitelist, AfterWhitelist, ReferenceEquality, OrdinaryEquality };

// The first-failure record's text; none when it would be longer than 4096 bytes.
std::optional<std::string> first_failure_text(FailureStage stage, const FailureContext& context,
                                              const core::Json& statistics);
// Best effort both: an existing file, a link in its place or a failed write leaves the caller
// to report its own failure.
void write_first_failure(const std::filesystem::path& fixture_dir, FailureStage stage, const FailureContext& context,
                         const OverlayQueryStats& stats);
void write_overlay_query(const std::filesystem::path& fixture_dir, const OverlayQueryStats& stats);

}  // namespace quorvil::selfcheck
