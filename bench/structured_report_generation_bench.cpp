// A meeting's visual report made through the command bridge (`generate_structured_summary`)
// for a finished meeting of 20,000 spoken lines, a saved summary with 300 citations and 300
// to-dos, against the real agent server the program starts once and the tests' fake model
// answering at once with a report of sixteen sections. Measured is the program's own work
// around the model call: the time from the call until the agent server took in the prompt
// plus the time from the answer's end until the command answered, both read against the
// agent server's own record of the exchange (its user message's creation and its answer's
// completion); the exchange itself runs outside the timing. Aim: under 100 ms median
// (Release). The counters give the two parts (before_ms, after_ms), the whole command's time
// (command_ms), the exchange (model_ms) and the processor time this process spent on the whole
// command (cpu_ms). Before each call the reports written so far are removed, so that every
// call generates a new one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_home.h"
#include "agent/agent_http.h"
#include "agent/opencode_agent_service.h"
#include "bench_size.h"
#include "core/net/http_client.h"
#include "core/runtime.h"
#include "execution_scratch.h"
#include "sessions/session_manager.h"
#include "settings/settings_state.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"
#include "support/command_harness.h"
#include "support/profile_peer.h"
#include "support/speaker_names_meeting.h"
#include "todos/todo_item.h"
#include "workstream/unified_run.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quorvil;
using core::Json;

constexpr const char* kMeeting = "m1";

// A valid report of the largest shape: six overview entries, fourteen lists of eight points
// and two tables of twelve rows.
std::string report_answer() {
  Json overview = Json::array();
  for (int i = 0; i < 6; ++i) overview.push_back("The team agreed the launch plan and the budget, point " + std::to_string(i) + ".");
  Json sections = Json::array();
  for (int s = 0; s < 14; ++s) {
    Json items = Json::array();
    for (int i = 0; i < 8; ++i) {
      items.push_back("Ana walked through the quarterly figures and the open risks of the launch, item " +
                      std::to_string(i) + ".");
    }
    sections.push_back({{"kind", "points"}, {"title", "Decisions " + std::to_string(s)}, {"items", items}});
  }
  for (int t = 0; t < 2; ++t) {
    Json rows = Json::array();
    for (int r = 0; r < 12; ++r) rows.push_back(Json::array({"Launch plan part " + std::to_string(r), "Ben", "Friday"}));
    sections.push_back({{"kind", "table"},
                        {"title", "Owners " + std::to_string(t)},
                        {"headers", Json::array({"Task", "Owner", "Due"})},
                        {"rows", rows}});
  }
  return Json{{"overview", overview}, {"sections", sections}}.dump();
}

core::Result<Json> agent_json(const agent::OpencodeAgentService& service, std::string_view path) {
  auto client = QV_TRY(core::net::HttpClient::build());
  auto request = agent::agent_request(service, "GET", path, agent::agent_directory(), 30s);
  auto response = core::Runtime::global().block_on(client->send(std::move(request)), 30s);
  if (!response) return core::fail(response.error().message);
  if (!*response) return core::fail(response->error().message);
  return (*response)->json();
}

// The model exchange of the newest agent session as the agent server records it: when it
// took in the prompt and when the answer was complete, in milliseconds since the epoch.
struct RecordedExchange {
  double received = 0;
  double answered = 0;
};

std::optional<RecordedExchange> newest_exchange(const agent::OpencodeAgentService& service) {
  auto sessions = agent_json(service, "/session");
  if (!sessions || !sessions->is_array() || sessions->empty()) return std::nullopt;
  const Json* newest = nullptr;
  for (const auto& session : *sessions) {
    if (!newest || session["time"]["created"].get<double>() > (*newest)["time"]["created"].get<double>()) {
      newest = &session;
    }
  }
  auto messages = agent_json(service, "/session/" + (*newest)["id"].get<std::string>() + "/message");
  if (!messages || !messages->is_array()) return std::nullopt;
  std::optional<double> received;
  std::optional<double> answered;
  for (const auto& message : *messages) {
    const Json& info = message["info"];
    if (info.value("role", "") == "user" && !received) received = info["time"]["created"].get<double>();
    if (info.value("role", "") == "assistant" && info["time"].contains("completed")) {
      answered = std::max(answered.value_or(0.0), info["time"]["completed"].get<double>());
    }
  }
  if (!received || !answered) return std::nullopt;
  return RecordedExchange{*received, *answered};
}

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void remove_reports(const fs::path& output) {
  std::error_code ec;
  if (!fs::exists(output, ec)) return;
  std::vector<fs::path> pages;
  for (const auto& entry : fs::directory_iterator(output)) {
    if (entry.path().filename().string().starts_with("structured-summary-")) pages.push_back(entry.path());
  }
  for (const auto& page : pages) fs::remove(page, ec);
}

void BM_VisualReportAroundTheModelCall(benchmark::State& state) {
  bench::ExecutionScratch scratch;
  testing::PeerProcess peer = testing::start_profile_peer();
  testing::script_peer(peer, {{"/api/model-job-profiles",
                               {{{"json", testing::profile_document_json(
                                              {{"visual_report", testing::toolless_relay_profile_json()}})}}}}});
  bench::write_text(scratch.root() / "api_keys.toml", testing::relay_key_file(peer));
  // Every prompt of the job carries the summary's JSON: the answer is not used up.
  testing::script_replies(peer, Json::array({{{"contains", "has_saved_actions"}, {"text", report_answer()}}}));

  const auto root = storage::resolve_sessions_root();
  const testing::SpeakerMeetingShape shape{storage::SessionState::Completed, bench::sized<std::size_t>(20000, 200),
                                           true, bench::sized<std::size_t>(300, 10)};
  if (!testing::seed_speaker_meeting(root, kMeeting, shape)) std::abort();
  const fs::path folder = storage::scoped_storage_root(root).value() / kMeeting;
  std::vector<todos::IpcTodoItem> list;
  for (int i = 0; i < bench::sized(300, 3); ++i) {
    auto todo = todos::new_todo_item("t" + std::to_string(i + 1), "Rework the section on the quarterly figures " +
                                                                     std::to_string(i + 1));
    todo.assignee = i % 3 == 0 ? "Ana" : i % 3 == 1 ? "Ben" : "Lee";
    list.push_back(std::move(todo));
  }
  bench::write_text(folder / "data" / "todos.json", todos::serialize_todo_list_pretty(list).value());

  testing::CommandHarness harness;
  harness.states().manage(std::make_shared<sessions::SessionManagerState>(
      sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(root)}));
  harness.states().manage(std::make_shared<settings::ConfigWrapper>(settings::RuntimeConfig{}));
  auto config = workstream::resolve_meeting_model_config(harness.app());
  if (!config) {
    state.SkipWithError(config.error().message.c_str());
    return;
  }
  const agent::OpencodeAgentService service = agent::create_opencode_agent_service(*config);
  const Json args = {{"sessionId", kMeeting}, {"expectedUserId", 0}};

  // The first report starts the agent server: untimed.
  if (auto warm = harness.call("generate_structured_summary", args); !warm || !warm->ok) {
    state.SkipWithError(!warm ? warm.error().message.c_str() : warm->error_text().c_str());
    return;
  }
  double command_ms = 0;
  double before_ms = 0;
  double after_ms = 0;
  double model_ms = 0;
  double cpu_ms = 0;
  for (auto _ : state) {
    remove_reports(folder / "output");
    const double cpu_started = bench::process_cpu_seconds();
    const double started = epoch_ms();
    auto answer = harness.call("generate_structured_summary", args);
    const double ended = epoch_ms();
    const double cpu_ended = bench::process_cpu_seconds();
    if (!answer || !answer->ok) {
      state.SkipWithError(!answer ? answer.error().message.c_str() : answer->error_text().c_str());
      break;
    }
    const auto exchange = newest_exchange(service);
    if (!exchange || exchange->received + 1 < started || exchange->answered > ended + 1) {
      state.SkipWithError("the agent server holds no exchange of this call");
      break;
    }
    command_ms += ended - started;
    before_ms += exchange->received - started;
    after_ms += ended - exchange->answered;
    model_ms += exchange->answered - exchange->received;
    cpu_ms += 1000.0 * (cpu_ended - cpu_started);
    state.SetIterationTime((exchange->received - started + ended - exchange->answered) / 1000.0);
  }
  state.counters["command_ms"] = benchmark::Counter(command_ms, benchmark::Counter::kAvgIterations);
  state.counters["before_ms"] = benchmark::Counter(before_ms, benchmark::Counter::kAvgIterations);
  state.counters["after_ms"] = benchmark::Counter(after_ms, benchmark::Counter::kAvgIterations);
  state.counters["model_ms"] = benchmark::Counter(model_ms, benchmark::Counter::kAvgIterations);
  state.counters["cpu_ms"] = benchmark::Counter(cpu_ms, benchmark::Counter::kAvgIterations);
  core::Runtime::global().block_on(agent::process_sidecar_manager()->stop_all_sidecars(), 60s);
}
BENCHMARK(BM_VisualReportAroundTheModelCall)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::iterations(20))
    ->Repetitions(bench::repetitions(3))
    ->ReportAggregatesOnly(true);

}  // namespace
