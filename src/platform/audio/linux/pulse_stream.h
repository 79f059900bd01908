// One recording stream on a PulseAudio source. Its callbacks run on the connection's loop
// thread: the data callback hands the server's buffer straight to the capture callback
// (no copy, no lock beyond the loop's own), and the first fault of the stream, be it the
// server killing it, its device going away or the default device it followed changing, is
// reported exactly once.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/audio/audio_backend.h"
#include "platform/audio/linux/pulse_connection.h"

namespace quorvil::platform::audio::linux_pulse {

class PulseStream : public InputStream, public DefaultsListener {
 public:
  struct Setup {
    Endpoint endpoint = Endpoint::DefaultInput;
    std::string source;   // the source recorded
    std::string followed;  // the default source or sink it stands for; empty: none
    StreamFormat format;
    StreamCallbacks callbacks;
  };

  // Connects the stream, corked: nothing is delivered before play().
  static core::Result<std::unique_ptr<PulseStream>> open(std::shared_ptr<PulseConnection> connection, Setup setup);
  // The teardown order: the stream leaves the change notices, loses its callbacks, is
  // disconnected and released, all under the loop lock, so no callback runs afterwards.
  ~PulseStream() override;

  core::Status play() override;

  // Loop thread, lock held.
  void defaults_changed(const ServerDefaults& now) override;

 private:
  explicit PulseStream(std::shared_ptr<PulseConnection> connection, Setup setup);
  void fault(StreamFault fault);
  static void on_read(pa_stream* stream, std::size_t bytes, void* self);
  static void on_state(pa_stream* stream, void* self);

  std::shared_ptr<PulseConnection> m_connection;
  Setup m_setup;
  pa_stream* m_stream = nullptr;
  std::atomic<bool> m_faulted{false};
};

}  // namespace quorvil::platform::audio::linux_pulse
