/*
 * Recycles pixel memory through the deleter of a shared frame: keep attaches it, give_back stores
 * the pixels and take hands them out.
 */
#include "visual_commands/spare_frame_buffer.h"

#include <utility>

namespace quorvil::visual_commands {

std::shared_ptr<const visual::RawImage> SpareFrameBuffer::keep(visual::RawImage frame, std::uint64_t generation) {
  // Made here and not const: the last holder's release may move its pixels out.
  return std::shared_ptr<const visual::RawImage>(
      new visual::RawImage(std::move(frame)), [spare = weak_from_this(), generation](visual::RawImage* released) {
        // Frees the frame even when the buffer object is already gone; the weak pointer keeps
        // frames from prolonging its life.
        const std::unique_ptr<visual::RawImage> last(released);
        if (auto buffer = spare.lock()) buffer->give_back(std::move(last->pixels), generation);
      });
}

std::vector<std::uint8_t> SpareFrameBuffer::take() {
  std::lock_guard lock(m_lock);
  return std::exchange(m_pixels, {});
}

void SpareFrameBuffer::clear(std::uint64_t generation) {
  // Declared before the lock so that the old pixels are freed after unlocking.
  std::vector<std::uint8_t> dropped;
  std::lock_guard lock(m_lock);
  m_generation = generation;
  dropped = std::exchange(m_pixels, {});
}

void SpareFrameBuffer::give_back(std::vector<std::uint8_t> pixels, std::uint64_t generation) {
  std::lock_guard lock(m_lock);
  // The larger buffer stays: with 8 MB kept, 6 MB is refused and 10 MB takes its place.
  if (generation != m_generation || m_pixels.capacity() >= pixels.capacity()) return;
  std::swap(m_pixels, pixels);
}

}  // namespace quorvil::visual_commands
