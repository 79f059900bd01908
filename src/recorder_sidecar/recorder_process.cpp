#include "recorder_sidecar/recorder_process.h"

#include <fmt/format.h>
#include <signal.h>

#include "core/fatal.h"
#include "diagnostics/console_trace.h"
#include "recorder_sidecar/recorder_state.h"

namespace quorvil::recorder_sidecar {

std::string recorder_url(std::string_view path) { return fmt::format("http://127.0.0.1:{}{}", kRecorderPort, path); }

std::shared_ptr<core::net::HttpClient> local_http_client() {
  core::net::HttpClientOptions options;
  options.use_proxy = false;
  if (auto client = core::net::HttpClient::build(options)) return *client;
  auto fallback = core::net::HttpClient::build();
  if (!fallback) core::fatal_error("[Screenpipe] cannot build an HTTP client: " + fallback.error().message);
  return *fallback;
}

core::Task<void> request_audio_stop() {
  core::net::HttpRequest request;
  request.method = "POST";
  request.url = recorder_url("/audio/stop");
  request.timeout = std::chrono::seconds(2);
  auto client = local_http_client();
  auto sent = co_await client->send(std::move(request));
  if (!sent) diagnostics::trace_line("[Screenpipe] /audio/stop request failed (best effort): " + sent.error().message);
}

void kill_and_reap(core::ChildProcess child) {
  // No gentler signal first: the recorder was asked over HTTP to stop its audio.
  child.signal(SIGKILL);
  child.close_stdin();
  (void)child.wait();
}

core::Task<void> kill_and_reap_async(core::ChildProcess child) {
  auto shared = std::make_shared<core::ChildProcess>(std::move(child));
  auto reap = [shared] {
    kill_and_reap(std::move(*shared));
    return true;
  };
  (void)co_await core::Runtime::global().run_blocking(std::move(reap));
}

core::Task<void> stop_screenpipe_sidecar() {
  auto manager = existing_audio_manager();
  if (!manager) co_return;
  std::optional<core::ChildProcess> child;
  {
    std::lock_guard lock(manager->mutex);
    manager->state.watermarks.reset();
    child = std::exchange(manager->state.child, std::nullopt);
  }
  if (child) {
    co_await request_audio_stop();
    co_await kill_and_reap_async(std::move(*child));
  }
  diagnostics::trace_line("[Screenpipe] Sidecar terminated");
}

}  // namespace quorvil::recorder_sidecar
