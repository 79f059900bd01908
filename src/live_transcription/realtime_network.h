// The realtime connection over the network layer: the websocket as the session's socket, the
// token request on one shared HTTP client, and the connector a capture run reconnects with.
#pragma once

#include <cstdint>
#include <string>

#include "live_transcription/live_asr_connect.h"

namespace quorvil::live_transcription {

LiveAsrNetwork realtime_network();

// Connects as connect_live_asr does, keeping only the socket for the session.
LiveAsrConnector make_realtime_connector(LiveAsrConfig config, std::string language, std::uint32_t sample_rate);

}  // namespace quorvil::live_transcription
