#include "visual_commands/raw_capture_history.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace quorvil::visual_commands {
namespace {

const visual::SharedBytes& no_bytes() {
  static const visual::SharedBytes empty = std::make_shared<const std::vector<std::uint8_t>>();
  return empty;
}

bool same_picture(const visual::RawImage& a, const visual::RawImage& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

std::uint64_t age_of(const visual::RingFrame& frame, std::uint64_t now_ms) {
  return now_ms > frame.observed_until_ms ? now_ms - frame.observed_until_ms : 0;
}

}  // namespace

std::uint64_t raw_byte_budget(std::uint64_t frame_size) {
  const std::uint64_t scaled =
      frame_size > std::numeric_limits<std::uint64_t>::max() / 14 ? std::numeric_limits<std::uint64_t>::max() : frame_size * 14;
  return std::clamp(scaled, kMinRawBudget, kMaxRawBudget);
}

std::optional<core::Json> add_raw_capture(CaptureHistory& history, std::uint64_t generation,
                                          std::uint64_t captured_at_ms,
                                          std::shared_ptr<const visual::RawImage> frame) {
  if (history.generation != generation || !frame) return std::nullopt;
  evict_compact_history(history, captured_at_ms);
  const std::uint64_t size = frame->pixels.size();
  const std::uint64_t budget = raw_byte_budget(size);
  if (size > kMaxRawFrameBytes) return std::nullopt;
  if (!history.raw.empty() && history.raw.back().captured_at_ms >= captured_at_ms) return std::nullopt;

  if (!history.raw.empty() && history.raw.back().raw_image && same_picture(*history.raw.back().raw_image, *frame)) {
    history.raw.back().observed_until_ms = captured_at_ms;
    return core::Json{{"accepted", true},
                      {"stable", true},
                      {"rawBytes", size},
                      {"historyBytes", history.raw_bytes},
                      {"frameCount", history.raw.size()},
                      {"oldestAtMs", history.raw.front().captured_at_ms},
                      {"newestAtMs", captured_at_ms}};
  }
  history.raw.push_back({.bytes = no_bytes(),
                         .captured_at_ms = captured_at_ms,
                         .observed_until_ms = captured_at_ms,
                         .frame_id = captured_at_ms,
                         .raw_image = std::move(frame)});
  history.raw_bytes += size;
  core::Json evicted = core::Json::array();
  while (!history.raw.empty() && (history.raw_bytes > budget || history.raw.size() > kMaxRawEntries ||
                                  age_of(history.raw.front(), captured_at_ms) > kHistoryHorizonMs)) {
    const auto& front = history.raw.front();
    history.raw_bytes -= front.raw_image ? front.raw_image->pixels.size() : 0;
    evicted.push_back(front.captured_at_ms);
    history.raw.pop_front();
  }
  return core::Json{{"accepted", true},
                    {"rawBytes", size},
                    {"historyBytes", history.raw_bytes},
                    {"frameCount", history.raw.size()},
                    {"oldestAtMs", history.raw.empty() ? core::Json(nullptr) : core::Json(history.raw.front().captured_at_ms)},
                    {"newestAtMs", captured_at_ms},
                    {"evictedAtMs", std::move(evicted)},
                    {"maxBytes", budget},
                    {"horizonMs", kHistoryHorizonMs}};
}

void evict_compact_history(CaptureHistory& history, std::uint64_t reference_ms) {
  while (!history.compact.empty() &&
         (history.compact.size() > kMaxCompactEntries || history.compact_bytes > kCompactBudget ||
          age_of(history.compact.front(), reference_ms) > kHistoryHorizonMs)) {
    history.compact_bytes -= history.compact.front().bytes->size();
    history.compact.pop_front();
  }
}

core::RgbImage compact_rgb(const visual::RawImage& frame) {
  const double longest = static_cast<double>(std::max(frame.width, frame.height));
  const double scale = longest == 0 ? 1.0 : std::min(static_cast<double>(kCompactLongEdge) / longest, 1.0);
  const auto side = [scale](std::uint32_t value) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(scale * static_cast<double>(value)));
  };
  core::RgbImage out{.pixels = {}, .width = side(frame.width), .height = side(frame.height)};
  out.pixels.resize(std::size_t{out.width} * out.height * 3);
  if (std::size_t{frame.width} * frame.height * 4 > frame.pixels.size()) return out;
  std::uint8_t* p = out.pixels.data();
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const std::size_t row = std::size_t{y} * frame.height / out.height;
    for (std::uint32_t x = 0; x < out.width; ++x, p += 3) {
      const std::size_t column = std::size_t{x} * frame.width / out.width;
      const std::uint8_t* source = frame.pixels.data() + (row * frame.width + column) * 4;
      p[0] = source[2];
      p[1] = source[1];
      p[2] = source[0];
    }
  }
  return out;
}

bool store_compact_copy(CaptureHistory& history, std::uint64_t generation, std::uint64_t captured_at_ms,
                        visual::SharedBytes png) {
  if (!png || png->empty() || png->size() > kMaxCompactPngBytes) return false;
  if (history.generation != generation) return false;
  if (!history.compact.empty() && history.compact.back().captured_at_ms >= captured_at_ms) return false;
  history.compact_bytes += png->size();
  history.compact.push_back({.bytes = std::move(png),
                             .captured_at_ms = captured_at_ms,
                             .observed_until_ms = captured_at_ms,
                             .frame_id = captured_at_ms,
                             .raw_image = nullptr});
  evict_compact_history(history, history.raw.empty() ? captured_at_ms : history.raw.back().observed_until_ms);
  return true;
}

}  // namespace quorvil::visual_commands
