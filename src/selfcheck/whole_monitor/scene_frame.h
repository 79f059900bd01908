// The fixture scene, pixel by pixel, and one captured frame measured against it: every pixel
// outside the cursor reference must be the scene's pure black or white, and the pixels under
// the cursor must show that a cursor is drawn there.
#pragma once

#include <cstdint>

#include "selfcheck/whole_monitor/frame_statistics.h"
#include "visual/captured_frame.h"

namespace quorvil::selfcheck {

inline constexpr std::uint64_t kMostScenePixels = 16'777'216;

// The test takes the channels together: B, G, R, A and R, G, B, A bytes measure alike.
using visual::FrameView;

// The cursor reference in pixels of the captured display.
struct CursorPixels {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const CursorPixels&) const = default;
};

// The foreground rectangle of a W × H display: from (W div 4, H div 3) to (3W div 4, 2H div 3).
bool in_scene_foreground(std::uint64_t x, std::uint64_t y, std::uint64_t width, std::uint64_t height);
// Whether the scene is white at (x, y): a 16-pixel checkerboard in the foreground, a 32-pixel
// pattern of blocks elsewhere.
bool scene_white_at(std::uint64_t x, std::uint64_t y, std::uint64_t width, std::uint64_t height);

// A pixel shows the scene when it is fully opaque and each of its colours lies within 8 shades
// of the scene's white or black there (so it is a grey, nothing coloured).
FrameStatistics compute_scene_frame_statistics(const FrameView& frame, std::uint64_t width, std::uint64_t height,
                                               const CursorPixels& cursor);

// Every pixel of a frame of exactly W × H × 4 bytes shows the scene, where the cursor would
// be too.
bool every_pixel_shows_scene(const FrameView& frame);

// Right size, plausible cursor, all opaque, a changed cursor region and nothing else changed.
bool shows_scene(const FrameStatistics& stats);

}  // namespace quorvil::selfcheck
