// The managed state that holds the running capture: an awaited lock around the pipeline
// handle, absent when no capture runs. Replacing or dropping the handle stops that capture.
#pragma once

#include <memory>
#include <optional>

#include "capture/audio_pipeline.h"
#include "core/async_lock.h"

namespace quorvil::capture {

class AudioPipelineState {
 public:
  struct Locked {
    core::AsyncMutex::Guard guard;
    std::unique_ptr<AudioPipelineHandle>* handle;
    AudioPipelineHandle* get() const { return handle->get(); }
    explicit operator bool() const { return static_cast<bool>(*handle); }
  };

  core::Task<Locked> lock() {
    auto guard = co_await m_mutex.lock();
    co_return Locked{std::move(guard), &m_handle};
  }
  // The lock only when it is free now.
  std::optional<Locked> try_lock() {
    auto guard = m_mutex.try_lock();
    if (!guard) return std::nullopt;
    return Locked{std::move(*guard), &m_handle};
  }

 private:
  core::AsyncMutex m_mutex;
  std::unique_ptr<AudioPipelineHandle> m_handle;
};

}  // namespace quorvil::capture
