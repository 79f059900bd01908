// Event handling in a chat run over one turn of 5,000 text deltas, as the agent server sends
// it on its global stream (each event in its directory envelope): decoding the server-sent
// events and handing each to the front-end event handling, which releases every delta as one
// chat token. Target: at least 50,000 events per second, reported as "events_per_s".
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/chat_stream_events.h"
#include "core/net/sse.h"

namespace {

using namespace quorvil;
using nlohmann::json;

constexpr int kDeltas = 5000;
const std::string kSession = "ses_4f1c2a9e7b3d5f0e8a6c";

std::string sse(const json& payload) {
  return "data: " + json{{"directory", "/home/user/.local/share/quorvil/sessions/u1"}, {"payload", payload}}.dump() +
         "\n\n";
}

json session_event(const std::string& type, json properties) {
  properties["sessionID"] = kSession;
  return {{"type", type}, {"properties", std::move(properties)}};
}

json part_event(json part) {
  part["messageID"] = "msg_reply";
  part["sessionID"] = kSession;
  json properties = json::object();
  properties["part"] = std::move(part);
  return {{"type", "message.part.updated"}, {"properties", std::move(properties)}};
}

// The turn's stream, cut into chunks of about 4 KiB as a socket hands them over.
std::vector<std::string> recorded_turn() {
  json busy = json::object();
  busy["status"] = {{"type", "busy"}};
  json reply = json::object();
  reply["info"] = {{"id", "msg_reply"}, {"sessionID", kSession}, {"role", "assistant"}, {"parentID", "msg_user"}};
  std::string stream = sse(session_event("session.status", busy)) + sse(session_event("message.updated", reply)) +
                       sse(part_event({{"id", "prt_step"}, {"type", "step-start"}}));
  for (int i = 0; i < kDeltas; ++i) {
    json delta = {{"messageID", "msg_reply"}, {"partID", "prt_text"}, {"field", "text"}};
    delta["delta"] = fmt::format("word{} ", i);
    stream += sse(session_event("message.part.delta", delta));
  }
  stream += sse(part_event({{"id", "prt_finish"}, {"type", "step-finish"}, {"reason", "stop"}}));
  stream += sse(session_event("session.idle", json::object()));
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < stream.size(); at += 4096) chunks.push_back(stream.substr(at, 4096));
  return chunks;
}

void BM_ChatRunEventHandling(benchmark::State& state) {
  const std::vector<std::string> chunks = recorded_turn();
  std::uint64_t events = 0;
  std::uint64_t tokens = 0;
  for (auto _ : state) {
    agent::ChatStreamContext context;
    auto sink = std::make_shared<std::function<void(std::string)>>([&](std::string) { ++tokens; });
    context.request.emitter = agent::CaptureTarget{sink};
    context.request.agent_session_id = kSession;
    context.request.app_session_id = "meeting";
    context.request.run = agent::ChatRun{"run", "chat"};
    context.tracking = agent::TurnTracking{};
    context.tracking->turn_id->set("msg_user");
    core::net::SseDecoder decoder;
    for (const std::string& chunk : chunks) {
      auto decoded = decoder.feed(chunk);
      if (!decoded) continue;
      for (const auto& event : *decoded) agent::handle_chat_stream_event(context, event.event, event.data);
    }
    events += context.parsed_events;
    benchmark::DoNotOptimize(context.tracking->turn_state->get());
  }
  state.counters["events_per_s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
  state.counters["tokens"] = static_cast<double>(tokens) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ChatRunEventHandling)->Unit(benchmark::kMillisecond);

}  // namespace
