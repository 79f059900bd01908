// Finding the UI self-check's fixture marker (fixture_marker.h) in a screen frame: the 8 by 8
// grid at any cell size from 8 to 64 pixels, anywhere in the frame; a stored PNG read into a
// frame under fixed bounds; and the test of a run of frames that must all be clean. Pure
// functions: only a decode allocates.
#pragma once

#include <cstdint>
#include <span>

#include "core/error.h"
#include "visual/captured_frame.h"

namespace quorvil::selfcheck {

// False for a frame whose pixels are not exactly width × height × 4 bytes.
bool find_fixture_marker(const visual::FrameView& frame);

// A PNG of at most 16,777,216 pixels decoded into B, G, R, A (alpha 255 for an RGB image).
// Codes: "visual_png_invalid", "visual_png_bound", "visual_png_format" (grey images).
core::Result<visual::CapturedScreenFrame> decode_fixture_png(std::span<const std::uint8_t> bytes);

// The PNG decodes and shows the marker; false on any decode failure.
bool png_contains_fixture_marker(std::span<const std::uint8_t> bytes);

// True at the first frame that is not clean: another size than expected (or an expected size
// of no pixels or over 16,777,216), any pixel not fully opaque, or the marker shown.
bool any_frame_unclean(std::span<const visual::FrameView> frames, std::uint64_t width, std::uint64_t height);

}  // namespace quorvil::selfcheck
