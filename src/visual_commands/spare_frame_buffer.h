// The pixel buffer of a captured frame nobody holds any more, kept for the next capture to be
// written into: a frame found unchanged, or pushed out of the history, gives its buffer back
// here instead of to the system, so a tick neither unmaps one frame nor maps the next. At most
// one buffer is kept, and none once the history it belongs to is emptied: it follows the
// history's generation.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "visual/visual_session.h"

namespace quorvil::visual_commands {

class SpareFrameBuffer : public std::enable_shared_from_this<SpareFrameBuffer> {
 public:
  // The frame as the history keeps it, captured in history generation `generation`: when its
  // last holder lets it go its pixels come back here, unless the history has moved on to
  // another generation or a buffer is kept already.
  std::shared_ptr<const visual::RawImage> keep(visual::RawImage frame, std::uint64_t generation);
  // The buffer kept (its bytes are stale), empty when there is none.
  std::vector<std::uint8_t> take();
  // The history was emptied and is in `generation` now: the buffer kept goes back to the
  // system, and so do those of frames kept before.
  void clear(std::uint64_t generation);

 private:
  void give_back(std::vector<std::uint8_t> pixels, std::uint64_t generation);

  std::mutex m_lock;
  std::vector<std::uint8_t> m_pixels;
  std::uint64_t m_generation = 0;
};

}  // namespace quorvil::visual_commands
