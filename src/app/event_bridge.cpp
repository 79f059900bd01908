#include "app/event_bridge.h"

#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_write.h"
#include "live_transcription/transcript_line_payload.h"
#include "sessions/edited_file_recording.h"

namespace quorvil::app {
namespace {

core::Json transcript_json(const bridge::TranscriptLineAdded& added) {
  live_transcription::TranscriptLinePayload payload;
  payload.session_id = added.session_id;
  payload.seq = added.line.timestamp;
  payload.ts = added.line.timestamp;
  payload.text = added.line.text;
  payload.is_final = added.line.is_final.value_or(true);
  return live_transcription::transcript_line_payload_to_json(payload);
}

struct MessageOf {
  std::pair<std::string, core::Json> operator()(const bridge::SessionStateChanged& e) const {
    core::Json value = core::Json::object();
    value["sessionId"] = "";
    value["state"] = std::string(storage::session_state_text(e.state));
    return {"session:state_changed", std::move(value)};
  }
  std::pair<std::string, core::Json> operator()(const bridge::TodoStatus& e) const {
    return {"todo:status", todos::todo_status_payload(e)};
  }
  std::pair<std::string, core::Json> operator()(const bridge::TranscriptLineAdded& e) const {
    return {"transcript:line", transcript_json(e)};
  }
  std::pair<std::string, core::Json> operator()(const bridge::FileEdited& e) const {
    return {"file:edited", sessions::edited_file_to_json(e.file)};
  }
  // The maps below write their keys in alphabetical order, as the front end has them.
  std::pair<std::string, core::Json> operator()(const bridge::BackendError& e) const {
    core::Json value = core::Json::object();
    value["code"] = e.code;
    value["message"] = e.message;
    return {"error", std::move(value)};
  }
  std::pair<std::string, core::Json> operator()(const bridge::Progress& e) const {
    core::Json value = core::Json::object();
    value["message"] = e.message ? core::Json(*e.message) : core::Json(nullptr);
    value["percent"] = std::isfinite(e.percent) ? core::Json(static_cast<double>(e.percent)) : core::Json(nullptr);
    value["stage"] = e.stage;
    return {"progress", std::move(value)};
  }
  std::pair<std::string, core::Json> operator()(const bridge::AgentEvent& e) const {
    core::Json value = core::Json::object();
    value["event"] = e.event;
    value["sessionId"] = e.session_id;
    return {"opencode:event", std::move(value)};
  }
};

}  // namespace

std::pair<std::string, core::Json> bridge_event_message(const BridgeEvent& event) {
  return std::visit(MessageOf{}, event);
}

core::Task<void> run_event_bridge(host::AppHandle app, core::BroadcastReceiver<BridgeEvent> receiver) {
  for (;;) {
    auto received = co_await receiver.recv();
    if (auto* lagged = std::get_if<core::BroadcastLagged>(&received)) {
      std::fputs(fmt::format("Event bridge lagged, missed {} events\n", lagged->skipped).c_str(), stderr);
      continue;
    }
    if (std::holds_alternative<core::BroadcastClosed>(received)) co_return;
    auto message = bridge_event_message(std::get<BridgeEvent>(received));
    auto sent = app.shell->emit_all(message.first, message.second);
    if (!sent) {
      std::fputs(fmt::format("Failed to emit event to frontend: {}\n", sent.error().message).c_str(), stderr);
    }
  }
}

core::Status emit_file_edited(const host::AppHandle& app, const sessions::EditedFile& file) {
  return sessions::emit_file_edited(app, file);
}

}  // namespace quorvil::app
