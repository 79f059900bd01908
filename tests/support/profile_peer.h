// The product server of the model-job tests: model_peer with scripted profile endpoints, and
// the documents it serves.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "support/peer_process.h"

namespace quorvil::testing {

// A valid profile object for the relay; change members after.
core::Json relay_profile_json(std::string model = "gpt-relay");
// The same for a job that answers without tools.
core::Json toolless_relay_profile_json();

// A document of schema 1 with a 64-digit revision and these profiles under their kinds.
core::Json profile_document_json(core::Json profiles, core::Json errors = core::Json::object());

// Starts model_peer; a failure fails the calling test.
PeerProcess start_profile_peer();

// Replaces the peer's scripted answers: {"<path>": [answer, ...]}.
void script_peer(const PeerProcess& peer, const core::Json& script);
// Scripts the peer's profile endpoint to serve "meeting_summary" alone, without tools.
void script_summary_profile(const PeerProcess& peer);
// Replaces the peer's scripted texts: [{"contains", "text", "hold"?}, ...] (model_peer.py).
void script_replies(const PeerProcess& peer, const core::Json& replies);
// Lets the answers held under `name` go.
void release_held_answers(const PeerProcess& peer, const std::string& name);
// Lets every held answer go, waits until none is being written and forgets what the peer was
// asked, scripted, released and counted (model_peer.py).
void reset_peer(const PeerProcess& peer);

// The paths of the requests the peer received so far, in order.
std::vector<std::string> peer_paths(const PeerProcess& peer);
// The recorded requests themselves.
core::Json peer_requests(const PeerProcess& peer);
// The last user message of each chat request the peer received, in order.
std::vector<std::string> last_user_messages(const PeerProcess& peer);

// A key file whose agent server (on a free port) reaches its models through the peer as the
// product server, signed in with a relay token.
std::string relay_key_file(const PeerProcess& peer);

}  // namespace quorvil::testing
