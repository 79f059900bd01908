#include "app/agent_event_relay.h"

#include <cstdio>

#include "agent/agent_event.h"
#include "agent/provider_credentials.h"
#include "settings/api_keys_config.h"

namespace quorvil::app {

core::Task<core::Json> opencode_stream_events(std::string session_id, EventEmitterState& emitter_state) {
  // The routing settings stay the defaults: the stream only talks to the local server, which
  // needs no account routing or sign-in token.
  auto keys = settings::config_or_default(settings::load_api_keys_config());
  auto config = agent::resolve_relay_credentials(std::move(keys.opencode), agent::AuthRuntimeFlags{}, {});
  auto events = co_await agent::stream_events(agent::create_opencode_agent_service(config), session_id);
  core::Json answer = core::Json::object();
  if (!events) {
    answer["success"] = false;
    answer["error"] = events.error().message();
    co_return answer;
  }
  for (const agent::AgentEvent& event : *events) {
    auto value = agent::agent_event_json(event);
    if (!value) {
      std::fprintf(stderr, "Failed to emit event to frontend: %s\n", value.error().message.c_str());
      continue;
    }
    if (emitter_state.emitter) emitter_state.emitter->emit(bridge::AgentEvent{session_id, std::move(*value)});
  }
  answer["success"] = true;
  answer["data"] = events->size();
  co_return answer;
}

}  // namespace quorvil::app
