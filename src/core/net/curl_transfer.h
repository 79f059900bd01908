// Inside the HTTP client: the state one client shares between its requests and the function
// that runs one request with libcurl on the calling (blocking) thread. Only the client's own
// source files include this header.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.h"
#include "core/net/http_client_types.h"
#include "core/net/http_types.h"
#include "core/runtime.h"

namespace quorvil::core::net {

struct HttpClientState {
  HttpClientOptions options;
  std::string extra_ca_pem;  // empty when no extra CA file is trusted
  Runtime* runtime = nullptr;

  // Idle transfer engines (CURLM*); each keeps its own open connections, so a request that
  // takes one reuses a connection kept alive by an earlier request.
  std::mutex pool_mutex;
  std::vector<void*> idle_engines;

  ~HttpClientState();
};

struct TransferHooks {
  // Called once, with the final status and headers, before the first body chunk (or at the
  // end when the body is empty).
  std::function<void(int status, const HttpHeaders& headers)> on_head;
  // When set, body chunks go here instead of into the response; false stops the transfer.
  std::function<bool(std::string_view chunk)> on_chunk;
};

// Runs `request` to its end on the calling thread. `cancel` ends it early from any thread.
Result<HttpResponse> perform_transfer(HttpClientState& client, const HttpRequest& request, const CancelToken& cancel,
                                      TransferHooks& hooks);

// Initialises libcurl once for the process.
Status ensure_curl_ready();

}  // namespace quorvil::core::net
