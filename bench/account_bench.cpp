// The account's costs: the account-switch read guard that every account-scoped operation takes
// and drops, the `auth_status` command answered from the account check's cache through the
// command dispatcher (the chat window asks it at every mount), and a switch to an account of a
// thousand meetings, twenty of them left recording, with four storage roots to scan and no
// agent server pre-warmed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "account/auth_state.h"
#include "account_switch/account_activation.h"
#include "bench_size.h"
#include "capture/audio_pipeline_state.h"
#include "live_transcription/capture_registry.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "sessions/session_manager.h"
#include "settings/api_keys_config.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"
#include "support/command_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvil;
using namespace std::chrono_literals;

// The installed keys, the cached answer and the command's payload all carry this address, so the
// cached answer belongs to the server the command asks about.
constexpr char kServer[] = "http://127.0.0.1:9";

class AccountScratch {
 public:
  AccountScratch() {
    std::string pattern = (fs::temp_directory_path() / "quorvil-account-bench-XXXXXX").string();
    // mkdtemp replaces the six X's inside `pattern` itself, so the string holds the real path only
    // after this call.
    if (!::mkdtemp(pattern.data())) std::abort();
    m_path = pattern;
  }
  ~AccountScratch() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

// The loop runs inside one coroutine, so the cost of entering the runtime is spread over the whole
// run instead of being added to each guard. A guard is dropped at the end of its pass, before the
// next is asked for.
core::Task<void> take_and_drop_read_guards(benchmark::State& state) {
  for (auto _ : state) {
    auto guard = co_await storage::acquire_account_switch_read_guard();
    benchmark::DoNotOptimize(&guard);
  }
}

void BM_UncontendedAccountSwitchReadGuard(benchmark::State& state) {
  if (!core::Runtime::global().block_on(take_and_drop_read_guards(state), 600s)) {
    state.SkipWithError("the read guards did not finish");
  }
}
BENCHMARK(BM_UncontendedAccountSwitchReadGuard)
    ->Repetitions(quorvil::bench::repetitions(10))
    ->ReportAggregatesOnly(true)
    ->Iterations(quorvil::bench::iterations(1'000'000));

// Changes only the server address of the default configuration. The installed keys outlive this
// call, so the benchmark takes them out again with `nullopt`.
void install_server_key() {
  settings::ApiKeysConfig keys = settings::default_app_config();
  keys.asr.elevenlabs.server_base_url = kServer;
  settings::install_self_check_api_keys(keys);
}

// A signed-in account whose check answered a moment ago and is kept for the whole run.
std::shared_ptr<account::AuthState> cached_sign_in() {
  auto store = std::make_shared<account::TokenStore>(std::make_shared<platform::MemorySecretStore>());
  if (!store->save("desktop-token")) std::abort();
  auto state = std::make_shared<account::AuthState>(store, nullptr);
  account::AuthStatus answer;
  answer.authenticated = true;
  // The same number as the scope the benchmark makes active and the `userId` it expects back.
  answer.fields[0] = 1;
  answer.fields[1] = "ada@example.com";
  answer.fields[2] = "Ada";
  // The entry is stamped now and the lifetime below is a day, so it does not age out between the
  // first call and the last.
  state->status_cache = account::CachedAuthStatus{answer, kServer, std::chrono::steady_clock::now(), 0};
  state->status_cache_ttl = std::chrono::hours(24);
  return state;
}

// Takes the samples by value, so sorting leaves the caller's order alone. The list must not be
// empty: `size() - 1` would wrap around.
double percentile(std::vector<double> samples, double fraction) {
  std::sort(samples.begin(), samples.end());
  // Rounds down to a sample that was measured: for 20,000 samples, 0.99 gives 0.99 * 19,999 =
  // 19,799.01, so index 19,799, and 0.50 gives index 9,999.
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
  return samples[index];
}

void BM_CachedAuthStatusThroughTheDispatcher(benchmark::State& state) {
  install_server_key();
  storage::set_active_account_scope(1);
  testing::CommandHarness harness;
  harness.states().manage(cached_sign_in());
  const core::Json payload = {{"serverBaseUrl", kServer}};
  std::vector<double> microseconds;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto answer = harness.call("auth_status", payload);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    // A wrong answer breaks out of the loop rather than returning, so the keys and the scope are
    // still reset below.
    if (!answer || !answer->ok || answer->value.value("userId", 0) != 1) {
      state.SkipWithError("auth_status did not answer the cached account");
      break;
    }
    microseconds.push_back(took.count());
  }
  if (!microseconds.empty()) {
    state.counters["p50_us"] = percentile(microseconds, 0.50);
    state.counters["p99_us"] = percentile(microseconds, 0.99);
  }
  settings::install_self_check_api_keys(std::nullopt);
  storage::set_active_account_scope(std::nullopt);
}
BENCHMARK(BM_CachedAuthStatusThroughTheDispatcher)->Iterations(quorvil::bench::iterations(20'000))->Unit(benchmark::kMicrosecond);

const int kSwitchMeetings = quorvil::bench::sized(1000, 40);
const int kLeftRecording = quorvil::bench::sized(20, 2);

storage::SessionMetadata switch_meeting(int i, storage::SessionState state) {
  storage::SessionMetadata record;
  record.id = "2026-01-01_" + std::to_string(100000 + i);
  record.name = "Weekly sync " + std::to_string(i);
  record.state = state;
  record.created_at = "2026-01-01T10:00:00+00:00";
  record.updated_at = record.created_at;
  record.meeting = storage::MeetingMetadata{"live", record.created_at, record.created_at, std::nullopt};
  return record;
}

// Every `stride`-th meeting is one a killed recording left behind.
void write_meetings(const storage::StorageRoot& root, const fs::path& folder, bool only_left_recording) {
  // At full size 1000 / 20 gives a stride of 50, so meetings 0, 50, 100 and on to 950 are the ones
  // left recording; with 40 and 2 it is 20, for meetings 0 and 20.
  const int stride = kSwitchMeetings / kLeftRecording;
  for (int i = 0; i < kSwitchMeetings; ++i) {
    const bool left = i % stride == 0;
    // The rewrite between switches touches only the records left recording; the Ready ones stay as
    // first written.
    if (only_left_recording && !left) continue;
    auto record = switch_meeting(i, left ? storage::SessionState::Recording : storage::SessionState::Ready);
    fs::create_directories(folder / record.id / "data");
    if (!save_session_metadata(root, record)) std::abort();
  }
}

// What an activation needs of the program, without a shell: the managed states, the storage roots
// and the options. `activate` passes on a pointer to `states`, so the object must outlive the
// activation.
struct SwitchProgram {
  explicit SwitchProgram(const fs::path& base) : sessions(base / "sessions") {
    // Inside this struct the plain name `sessions` is the folder below, while `sessions::` still
    // means the namespace, because lookup before `::` skips variables. The folder is set in the
    // initializer list, so it is ready for use here.
    states.manage(std::make_shared<sessions::SessionManagerState>(
        sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(storage::StorageRoot::active_account(sessions))}));
    states.manage(std::make_shared<capture::AudioPipelineState>());
    states.manage(std::make_shared<live_transcription::CaptureTranscriptRegistry>());
    states.manage(std::make_shared<settings::AuthConfigState>(settings::AuthRuntimeConfig{}));
    states.manage(std::make_shared<account::AuthState>(
        std::make_shared<account::TokenStore>(std::make_shared<platform::MemorySecretStore>()), nullptr));
    options.prewarm = false;
    options.storage_roots = std::vector<fs::path>{sessions, base / "artifacts", base / "agent-home", base / "user-data"};
    for (const auto& root : *options.storage_roots) fs::create_directories(root);
  }
  bool activate(std::int64_t user) {
    auto done = core::Runtime::global().block_on(account_switch::activate_account(user, host::AppHandle{nullptr, &states}, true, options), 60s);
    // True only if the activation ended within the 60 seconds and itself reported success.
    return done && *done;
  }

  fs::path sessions;
  host::StateRegistry states;
  account_switch::ActivationOptions options;
};

void BM_SwitchToAnAccountOf1000Meetings(benchmark::State& state) {
  AccountScratch scratch;
  SwitchProgram program(scratch.path());
  const fs::path target = program.sessions / storage::account_scope_for_user(2);
  const auto target_root = storage::StorageRoot::account(2, target);
  write_meetings(target_root, target, false);
  // Starts from account 1, so the first timed pass is a real change of account.
  storage::set_active_account_scope(1);
  for (auto _ : state) {
    if (!program.activate(2)) {
      state.SkipWithError("the switch to account 2 failed");
      break;
    }
    // The way back is not timed. It makes account 1 active again, and the rewrite after it gives
    // the next pass the same number of meetings to recover.
    state.PauseTiming();
    if (!program.activate(1)) state.SkipWithError("the switch back to account 1 failed");
    write_meetings(target_root, target, true);  // left recording again for the next switch
    state.ResumeTiming();
  }
  storage::set_active_account_scope(std::nullopt);
}
BENCHMARK(BM_SwitchToAnAccountOf1000Meetings)->Iterations(quorvil::bench::iterations(30))->Unit(benchmark::kMillisecond);

}  // namespace
