/*
 * Runs the readiness probes one after another and folds their outcomes into one JSON object. A
 * probe that fails becomes a false field rather than an error, so the answer has the same five
 * keys in either case. The capture source is copied out of the shared state before the first
 * suspension, and the blocking ffmpeg run is handed to the runtime instead of being done inside
 * the coroutine.
 */
#include "settings/runtime_check.h"

#include <nlohmann/json.hpp>

#include "capture/live_encoder.h"
#include "core/net/http_client.h"
#include "core/process.h"
#include "core/text.h"
#include "settings/api_keys_config.h"

namespace quorvil::settings {
namespace {

constexpr const char* kHealthPaths[] = {"/global/health", "/health"};

// One success is enough: a server that answers the first path with 404 and the second with 200
// counts as reachable. A failed send is treated like a bad status and moves on to the next path.
core::Task<bool> probe_health(std::string base_url, std::chrono::milliseconds timeout) {
  core::net::HttpClientOptions options;
  options.timeout = timeout;
  options.connect_timeout = timeout;
  auto client = core::net::HttpClient::build(options);
  if (!client) co_return false;
  for (const char* path : kHealthPaths) {
    core::net::HttpRequest request;
    request.url = base_url + path;
    auto response = co_await (*client)->send(std::move(request));
    if (response && response->success()) co_return true;
  }
  co_return false;
}

// Found is not enough: the file must run and say what it is.
bool ffmpeg_runs(const std::filesystem::path& ffmpeg, std::chrono::milliseconds timeout) {
  core::SpawnOptions options;
  options.argv = {ffmpeg.string(), "-hide_banner", "-version"};
  auto output = core::run_process(options, timeout);
  return output && output->status.success();
}

}  // namespace

RuntimeProbes default_runtime_probes() {
  RuntimeProbes probes;
  probes.opencode_base_url = default_app_config().opencode.base_url;
  probes.resolve_ffmpeg = capture::resolve_ffmpeg_binary;
  return probes;
}

core::Task<core::Json> check_runtime_with(RuntimeProbes probes, std::shared_ptr<SettingsState> state) {
  const ApiKeysConfig defaults = default_app_config();
  // The health paths begin with "/", so a base that kept its own would ask for "//health".
  std::string url = probes.opencode_base_url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  const bool qwen_key = !core::trim(defaults.qwen.api_key).empty();
  CaptureSource source;
  {
    // The block ends before the first co_await: a guard held across it could be released on
    // another thread, and would keep the settings locked for the whole probe.
    std::lock_guard lock(state->mutex());
    source = state->locked_settings().capture_source;
  }
  const bool reachable = co_await probe_health(url, probes.probe_timeout);
  bool ffmpeg = false;
  if (probes.resolve_ffmpeg) {
    if (auto path = probes.resolve_ffmpeg()) {
      auto timeout = probes.ffmpeg_timeout;
      // Captures copies, so the job owns the path and timeout it uses away from this coroutine.
      auto job = [path = *path, timeout] { return ffmpeg_runs(path, timeout); };
      ffmpeg = co_await core::Runtime::global().run_blocking(std::move(job));
    }
  }
  core::Json answer = core::Json::object();
  answer["opencodeUrl"] = url;
  answer["opencodeReachable"] = reachable;
  answer["qwenKeyConfigured"] = qwen_key;
  answer["captureSource"] = std::string(to_string(source));
  answer["ffmpegAvailable"] = ffmpeg;
  co_return answer;
}

core::Task<core::Json> check_runtime(std::shared_ptr<SettingsState> state) {
  co_return co_await check_runtime_with(default_runtime_probes(), std::move(state));
}

}  // namespace quorvil::settings
