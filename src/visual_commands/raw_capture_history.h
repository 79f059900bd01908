// The recent captures of a recording as the capture loop keeps them: raw frames bounded by
// count, a byte budget scaled to the frame size and age, an unchanged screen extending the
// newest entry, and optional small PNG copies kept within their own bounds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/json.h"
#include "core/png_codec.h"
#include "visual/visual_session.h"
#include "visual_commands/screen_context_runtime.h"

namespace quorvil::visual_commands {

inline constexpr std::size_t kMaxRawEntries = 48;
inline constexpr std::uint64_t kMinRawBudget = 301'989'888;  // 288 MiB
inline constexpr std::uint64_t kMaxRawBudget = 939'524'096;  // 896 MiB
inline constexpr std::uint64_t kMaxRawFrameBytes = 67'108'864;
inline constexpr std::uint64_t kHistoryHorizonMs = 90'000;
inline constexpr std::size_t kMaxCompactEntries = 48;
inline constexpr std::uint64_t kCompactBudget = 50'331'648;
inline constexpr std::uint32_t kCompactLongEdge = 1280;
inline constexpr std::size_t kMaxCompactPngBytes = 1'048'576;

// 14 frames of `frame_size`, within 288 and 896 MiB.
std::uint64_t raw_byte_budget(std::uint64_t frame_size);

// Adds a capture taken at `captured_at_ms` in history generation `generation`; the history's
// details for the capture's diagnostics line, or none when the frame is not taken (an older
// generation, over 64 MiB, or not newer than the newest entry). The caller holds the lock.
std::optional<core::Json> add_raw_capture(CaptureHistory& history, std::uint64_t generation,
                                          std::uint64_t captured_at_ms,
                                          std::shared_ptr<const visual::RawImage> frame);

// Drops the oldest compact copies while more than 48 are kept, they hold over 48 MiB, or the
// oldest was last seen more than 90 s before `reference_ms`.
void evict_compact_history(CaptureHistory& history, std::uint64_t reference_ms);

// The frame at most 1280 pixels on its long edge, nearest-neighbour, as RGB.
core::RgbImage compact_rgb(const visual::RawImage& frame);

// Keeps a compact copy when it is 1 byte to 1 MiB, of the current generation and newer than
// the newest copy; then evicts against the newest raw entry. The caller holds the lock.
bool store_compact_copy(CaptureHistory& history, std::uint64_t generation, std::uint64_t captured_at_ms,
                        visual::SharedBytes png);

}  // namespace quorvil::visual_commands
