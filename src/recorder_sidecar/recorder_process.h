// The recorder process and the HTTP client for it: its fixed address, the best-effort stop
// request, the kill that reaps it, and the stop of the recorder a recording holds.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/net/http_client.h"
#include "core/process.h"
#include "core/runtime.h"

namespace quorvil::recorder_sidecar {

inline constexpr int kRecorderPort = 3030;

// "http://127.0.0.1:3030" followed by `path`.
std::string recorder_url(std::string_view path);

// A client without any proxy; each request sets its own limit.
std::shared_ptr<core::net::HttpClient> local_http_client();

// One POST /audio/stop within 2 s; a failure is printed, any answer dropped unread.
core::Task<void> request_audio_stop();

// SIGKILL unless it has ended, then the wait for its exit (on the calling thread).
void kill_and_reap(core::ChildProcess child);
// kill_and_reap on the blocking pool.
core::Task<void> kill_and_reap_async(core::ChildProcess child);

// Takes the recorder out of the record, asks it to stop its audio and kills it.
core::Task<void> stop_screenpipe_sidecar();

}  // namespace quorvil::recorder_sidecar
