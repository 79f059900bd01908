// The applications' streams of the PulseAudio server: its source outputs record (input),
// its sink inputs play (output), a corked one does neither.
#pragma once

#include <functional>
#include <memory>

#include "platform/audio/audio_sessions.h"

namespace quorvil::platform::audio::linux_pulse {

// Its own connection to the server, made at the first listing, which lists the server's
// streams; from then on the server's stream events keep the list current, and a listing asks
// the server nothing until it has to connect anew. It follows changes: its follower is told
// of each change of the list and of the connection's loss.
std::unique_ptr<AudioSessionSource> make_pulse_session_source();

// Whether a sound server answers the PulseAudio client library (pipewire-pulse too), and with
// it which process owns a stream; no server is started. The probe keeps its connection and
// connects again only once it is lost: asked every second, a new client each time would cost
// a thread, a handshake and the server's own work.
std::function<bool()> make_sound_server_probe();

}  // namespace quorvil::platform::audio::linux_pulse
