/*
 * Performs one HTTP request with libcurl, blocking the calling thread until the answer is
 * complete, the transfer fails or it is cancelled. perform_transfer checks the request, sets up an
 * easy handle, borrows a multi handle (the engine) from the client's pool and lets drive_transfer
 * run the two together. Meanwhile curl calls back into on_header and on_body, which gather the
 * answer in a TransferContext or hand it to the caller's hooks. The engine goes back to the pool
 * with its open connections, and the outcome becomes a response or an error with a kind. The pool
 * is the state that transfers of one client share under a mutex.
 */
#include "core/net/curl_transfer.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "core/net/net_error.h"
#include "core/net/tls_trust.h"
#include "core/net/url.h"
#include "core/text.h"

namespace quorvil::core::net {
namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// What the callbacks of one transfer share. It lives on perform_transfer's stack and borrows the
// hooks, handle and request, so all of them have to outlast the run. on_header and on_body fill
// it; perform_transfer reads it once the transfer has left the engine.
struct TransferContext {
  TransferHooks* hooks = nullptr;
  CURL* easy = nullptr;
  const HttpRequest* request = nullptr;
  // Set when curl was told to follow redirects. Without it on_header takes a 3xx answer for the
  // final one and delivers its head.
  bool follows_redirects = false;
  std::optional<std::string> refused_redirect;  // the other origin's address, redacted
  // Headers of the latest response only: on_header clears them at each status line, so those of a
  // followed redirect do not leak into the final answer.
  HttpHeaders headers;
  // Stays empty when the caller has an on_chunk hook, which gets the bytes instead.
  std::string body;
  bool head_sent = false;
  // Tells a stop asked for by on_chunk from other write errors, since curl reports both as
  // CURLE_WRITE_ERROR.
  bool stopped_by_reader = false;
};

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// `location` resolved against the address that answered with it; nullopt when it does not
// resolve.
std::optional<std::string> redirect_target(CURL* easy, const std::string& location) {
  // Belongs to the easy handle and is not freed here, unlike the string curl_url_get returns
  // below, which needs curl_free.
  char* current = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current);
  std::unique_ptr<CURLU, UrlHandleDeleter> url(curl_url());
  // Setting a URL on a handle that already holds one resolves it against the first, so a relative
  // location such as "/login" keeps the scheme, host and port of the answering address. The order
  // of the two calls matters.
  if (!url || !current || curl_url_set(url.get(), CURLUPART_URL, current, 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* resolved = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK || !resolved) return std::nullopt;
  std::string target(resolved);
  curl_free(resolved);
  return target;
}

// Whether the policy lets curl go on to `location`; records the refused address if not.
bool redirect_allowed(TransferContext& context, const std::string& location) {
  if (context.request->redirects == RedirectPolicy::Any) return true;
  auto target = redirect_target(context.easy, location);
  // The comparison is with the address first requested, not with the previous hop, so a chain
  // cannot drift to another origin step by step. A location that does not resolve counts as
  // refused.
  if (target && same_origin(context.request->url, *target)) return true;
  context.refused_redirect = redact_url(target.value_or(location));
  return false;
}

// Delivers status and headers to on_head at most once. It is called when the head ends, before the
// first body byte and from take_response; whichever comes first wins, and the flag is set before
// the hook runs.
void send_head(TransferContext& context) {
  if (context.head_sent) return;
  context.head_sent = true;
  long status = 0;
  curl_easy_getinfo(context.easy, CURLINFO_RESPONSE_CODE, &status);
  if (context.hooks->on_head) context.hooks->on_head(static_cast<int>(status), context.headers);
}

// curl calls this once per header line, including the status line and the blank line that ends a
// head. Any return value other than the full size makes curl fail the transfer with
// CURLE_WRITE_ERROR.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& context = *static_cast<TransferContext*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response begins (after a redirect or an interim 1xx answer).
    context.headers.clear();
  } else if (line.empty()) {
    // The head is complete. Readers of a stream want it now, not with the first body byte
    // (an event stream may stay silent for long) - unless curl goes on to another response.
    long status = 0;
    curl_easy_getinfo(context.easy, CURLINFO_RESPONSE_CODE, &status);
    bool interim = status >= 100 && status < 200;
    // These are the statuses taken as redirects. A 304 with a Location, or a 302 without one,
    // counts as a final answer and its head is sent at once.
    auto location = context.follows_redirects &&
                            (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
                        ? find_header(context.headers, "Location")
                        : std::nullopt;
    if (location && !redirect_allowed(context, *location)) return 0;  // ends the transfer here
    if (!interim && !location) send_head(context);
  } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    context.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  // The size curl passed in, not the length of the trimmed line, which would look like a failed
  // write.
  return size * count;
}

// Passes each piece to on_chunk or collects it in the context. The head goes first, so a reader
// has seen the status before any bytes.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& context = *static_cast<TransferContext*>(user);
  std::size_t total = size * count;
  send_head(context);
  std::string_view chunk(data, total);
  if (context.hooks->on_chunk) {
    if (!context.hooks->on_chunk(chunk)) {
      context.stopped_by_reader = true;
      return 0;  // makes curl end the transfer
    }
  } else {
    context.body.append(chunk);
  }
  return total;
}

// Gives curl the next piece of the upload file. Zero means end of file to curl, so a read error
// that yields nothing has to be told apart and abort the transfer; describe_failure then reports
// it as kErrorIo.
std::size_t on_read_file(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* file = static_cast<std::FILE*>(user);
  std::size_t got = std::fread(buffer, size, count, file);
  if (got == 0 && std::ferror(file)) return CURL_READFUNC_ABORT;
  return got;
}

// Lets curl rewind the file when it has to send the body again, for example after a redirect or
// when a reused connection turns out to be closed.
int on_seek_file(void* user, curl_off_t offset, int origin) {
  auto* file = static_cast<std::FILE*>(user);
  return ::fseeko(file, static_cast<off_t>(offset), origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// Runs while curl prepares a TLS connection and adds the client's extra certificates to its
// context. A failure ends the transfer with a code that describe_failure turns into kErrorTls.
CURLcode on_ssl_context(CURL*, void* ssl_context, void* user) {
  const auto& pem = *static_cast<const std::string*>(user);
  return add_ca_certificates(static_cast<ssl_ctx_st*>(ssl_context), pem) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// curl opens its connections without close-on-exec: a program started meanwhile, by this one
// or by a library, would hold them.
curl_socket_t open_close_on_exec_socket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Wakes the transfer's engine when the request is cancelled, for as long as it runs.
struct Waker {
  // Guards the engine pointer between the cancel callback and the end of drive_transfer. Null
  // means the transfer is over and there is nothing to wake.
  std::mutex mutex;
  CURLM* engine = nullptr;
};

// Takes the engine returned last, or makes a new one when none is idle; null if curl cannot make
// it. An engine leaves the list while in use, so no two transfers share one. Its connection cache
// comes with it, which is what lets later requests reuse connections.
CURLM* acquire_engine(HttpClientState& client) {
  {
    std::lock_guard lock(client.pool_mutex);
    if (!client.idle_engines.empty()) {
      auto* engine = static_cast<CURLM*>(client.idle_engines.back());
      client.idle_engines.pop_back();
      return engine;
    }
  }
  return curl_multi_init();
}

// Takes back an engine whose transfer has been removed. With eight already idle, a ninth is
// destroyed along with its cached connections, after the lock is released so that closing them
// does not hold up other transfers.
void release_engine(HttpClientState& client, CURLM* engine) {
  constexpr std::size_t kMaxIdleEngines = 8;
  {
    std::lock_guard lock(client.pool_mutex);
    if (client.idle_engines.size() < kMaxIdleEngines) {
      client.idle_engines.push_back(engine);
      return;
    }
  }
  curl_multi_cleanup(engine);
}

// Rejects a malformed request before any handle exists, with kErrorInvalidRequest. The messages
// use the redacted address in `shown` rather than request.url.
Status check_request(const HttpRequest& request, const std::string& shown) {
  auto url = parse_url(request.url);
  if (!url) return net_fail(fmt::format("invalid address {}: {}", shown, url.error().message), kErrorInvalidRequest);
  if (url->scheme != "http" && url->scheme != "https") {
    return net_fail(fmt::format("invalid address {}: not an http or https address", shown), kErrorInvalidRequest);
  }
  if (!is_http_token(request.method)) {
    return net_fail(fmt::format("invalid method \"{}\"", request.method), kErrorInvalidRequest);
  }
  for (const auto& [name, value] : request.headers) {
    if (auto checked = check_header(name, value); !checked) {
      return net_fail(checked.error().message, kErrorInvalidRequest);
    }
  }
  // Counts the kinds of body present, and a body that is present but empty still counts. An empty
  // body together with a file gives 2 and is refused.
  int bodies = (request.body ? 1 : 0) + (request.body_file ? 1 : 0) + (request.multipart.empty() ? 0 : 1);
  if (bodies > 1) return net_fail("a request can carry only one kind of body", kErrorInvalidRequest);
  for (const auto& part : request.multipart) {
    if (part.name.empty()) return net_fail("a form part needs a name", kErrorInvalidRequest);
    for (const auto* text :
         {&part.name, part.filename ? &*part.filename : nullptr, part.content_type ? &*part.content_type : nullptr}) {
      // The explicit length 4 keeps the NUL in the set; without it the view would end after the
      // quote. These texts later reach curl as C strings, which a NUL would cut short.
      if (text && text->find_first_of(std::string_view("\r\n\"\0", 4)) != std::string::npos) {
        return net_fail("invalid character in a form part's name, file name or type", kErrorInvalidRequest);
      }
    }
  }
  return ok();
}

// Opens the file close-on-exec ("e") and checks the open descriptor rather than the path, so type
// and size belong to the very file that is sent. Directories and devices are refused. `size` is
// written only on success.
Result<std::unique_ptr<std::FILE, FileCloser>> open_upload(const std::filesystem::path& path, curl_off_t& size) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
  struct stat info {};
  if (!file || ::fstat(::fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
    return net_fail(fmt::format("cannot read the upload file {}", path.string()), kErrorIo);
  }
  size = static_cast<curl_off_t>(info.st_size);
  return file;
}

// Opens the file and closes it again, just to report an unreadable one early and by name; curl
// opens it itself when it sends the part.
Status check_readable_file(const std::filesystem::path& path) {
  curl_off_t size = 0;
  QV_TRY(open_upload(path, size));
  return ok();
}

// Builds the multipart form for `easy`. The caller owns the returned form; on an early return the
// unique_ptr frees what was built so far.
Result<curl_mime*> build_form(CURL* easy, const std::vector<MultipartPart>& parts) {
  std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(easy));
  if (!mime) return net_fail("cannot build the form upload", kErrorFailed);
  for (const auto& part : parts) {
    curl_mimepart* piece = curl_mime_addpart(mime.get());
    curl_mime_name(piece, part.name.c_str());
    if (part.file) {
      QV_TRY(check_readable_file(*part.file));
      if (curl_mime_filedata(piece, part.file->c_str()) != CURLE_OK) {
        return net_fail(fmt::format("cannot read the upload file {}", part.file->string()), kErrorIo);
      }
    } else {
      curl_mime_data(piece, part.data.data(), part.data.size());
    }
    // Comes after curl_mime_filedata, which sets the file name to the path's last component; the
    // part's own name has to replace that.
    if (part.filename) curl_mime_filename(piece, part.filename->c_str());
    if (part.content_type) curl_mime_type(piece, part.content_type->c_str());
  }
  return mime.release();
}

// Maps a curl code to an error kind and message. It needs the easy handle still alive for the
// connect time, and prefers curl's detailed text to the generic one when there is any.
std::unexpected<Error> describe_failure(CURLcode code, CURL* easy, const char* detail, const std::string& shown,
                                        long total_ms, long connect_ms) {
  std::string reason = detail && *detail ? detail : curl_easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connected = 0;
      curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
      // No connect time means the connection was not made, so the limit that ran out first is
      // named. With a connect limit of 5000 ms and a total of 30000 the message says 5000; with a
      // total of 3000 it says 3000.
      if (connected == 0 && (total_ms == 0 || (connect_ms > 0 && connect_ms <= total_ms))) {
        return net_fail(fmt::format("connection to {} timed out after {} ms", shown, connect_ms), kErrorTimeout);
      }
      return net_fail(fmt::format("request to {} timed out after {} ms", shown, total_ms), kErrorTimeout);
    }
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return net_fail(fmt::format("cannot connect to {}: {}", shown, reason), kErrorConnect);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return net_fail(fmt::format("TLS connection to {} failed: {}", shown, reason), kErrorTls);
    case CURLE_TOO_MANY_REDIRECTS:
      return net_fail(fmt::format("too many redirects from {}", shown), kErrorRedirects);
    case CURLE_READ_ERROR:
    // The code curl gives when on_read_file returns CURL_READFUNC_ABORT.
    case CURLE_ABORTED_BY_CALLBACK:
      return net_fail(fmt::format("cannot send the body to {}: {}", shown, reason), kErrorIo);
    default:
      return net_fail(fmt::format("request to {} failed: {}", shown, reason), kErrorFailed);
  }
}

// The request's header lines, as CURLOPT_HTTPHEADER takes them.
class HeaderLines {
 public:
  // curl_slist_append returns the head of the list, the same pointer as before once the list is
  // not empty. Ownership is therefore released before the reset, which would otherwise free the
  // list it is about to keep.
  void add(const std::string& line) {
    if (auto* grown = curl_slist_append(m_list.get(), line.c_str())) {
      (void)m_list.release();
      m_list.reset(grown);
    }
  }
  curl_slist* get() const { return m_list.get(); }

 private:
  std::unique_ptr<curl_slist, ListDeleter> m_list;
};

// A long, because curl_easy_setopt reads its variadic argument as one.
constexpr long kReceiveBufferBytes = 256L * 1024;

struct TransferTimeouts {
  long total_ms = 0;
  long connect_ms = 0;
};

// The request's own limits win over the client's. A total of 0 means no overall limit to curl.
TransferTimeouts transfer_timeouts(const HttpClientState& client, const HttpRequest& request) {
  return TransferTimeouts{
      .total_ms = static_cast<long>(request.timeout.value_or(client.options.timeout).count()),
      .connect_ms = static_cast<long>(request.connect_timeout.value_or(client.options.connect_timeout).count())};
}

// Address, protocols, trust, proxy, connection reuse, time limits, redirects and the
// callbacks that take the answer.
void set_connection_options(CURL* h, HttpClientState& client, const HttpRequest& request,
                            const TransferTimeouts& timeouts, TransferContext& context, char* error_text) {
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for its timeouts, which is not sound in a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_close_on_exec_socket);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  // Certificates and host names are always checked; an extra CA only adds trust.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!client.extra_ca_pem.empty()) {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context);
    // curl keeps the pointer, not a copy, so the client's certificate text must stay in place
    // while the transfer runs.
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &client.extra_ca_pem);
  }
  // The "*" matches every host, so proxies named in the environment are bypassed too.
  if (!client.options.use_proxy) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  if (!client.options.reuse_connections) {
    // The first option keeps curl from taking a cached connection, the second from leaving this
    // one in the cache of the pooled engine.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  }
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeouts.total_ms);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeouts.connect_ms);
  if (client.options.max_redirects > 0) {
    // Has to agree with CURLOPT_FOLLOWLOCATION, as on_header uses it to decide whether another
    // response will follow.
    context.follows_redirects = true;
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(client.options.max_redirects));
  }
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &context);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &context);
  // Answers of megabytes (an agent's history, its events carrying whole files) come in a
  // sixteenth of the reads, wake-ups and hand-overs curl's default of 16 KiB takes.
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
}

// The request's own headers; true when one of them is its Content-Type.
bool add_request_headers(HeaderLines& headers, const HttpRequest& request) {
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    // Header names are case-insensitive, so "content-type" and "Content-Type" both count.
    if (to_lower_ascii(name) == "content-type") has_content_type = true;
    // curl drops "Name:" lines without a value; "Name;" sends an empty one.
    headers.add(value.empty() ? name + ";" : name + ": " + value);
  }
  // No 100-continue round trip: it only adds a delay with the servers this client talks to.
  if (!find_header(request.headers, "Expect")) headers.add("Expect:");
  return has_content_type;
}

// The body the request carries, if any: its bytes, a file read as it goes out, or a form.
Status attach_body(CURL* h, const HttpRequest& request, bool has_content_type, HeaderLines& headers,
                   std::unique_ptr<std::FILE, FileCloser>& upload, std::unique_ptr<curl_mime, MimeDeleter>& form) {
  if (request.body) {
    // The explicit size lets the body contain NUL bytes. curl does not copy what
    // CURLOPT_POSTFIELDS points to, so the request must outlive the transfer.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    if (!has_content_type) headers.add("Content-Type:");  // bytes go out as they are, unlabelled
  } else if (request.body_file) {
    curl_off_t size = 0;
    // The caller holds the file, and likewise the form below, because curl reads from them only
    // after this function has returned.
    upload = QV_TRY(open_upload(*request.body_file, size));
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, on_read_file);
    curl_easy_setopt(h, CURLOPT_READDATA, upload.get());
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, on_seek_file);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, upload.get());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
    if (!has_content_type) headers.add("Content-Type:");
  } else if (!request.multipart.empty()) {
    form.reset(QV_TRY(build_form(h, request.multipart)));
    curl_easy_setopt(h, CURLOPT_MIMEPOST, form.get());
  }
  return ok();
}

// Runs after attach_body, which has already made a request with a body a POST, so POST with a body
// needs nothing more. Other methods replace just the word on the request line: PUT with a body
// goes out as curl's POST under the name PUT. HEAD needs its own option, or curl would wait for a
// body.
void set_request_method(CURL* h, const std::string& method, bool has_body) {
  if (method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (method == "GET" && !has_body) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method != "POST" || !has_body) {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

// `result` means something only when both flags are false; otherwise it is still CURLE_OK.
struct EngineRun {
  CURLcode result = CURLE_OK;
  bool engine_failed = false;
  bool was_cancelled = false;
};

// Runs the transfer on the engine until it ends, the engine fails or the request is cancelled
// (a cancel wakes the engine's wait); then the transfer leaves the engine.
EngineRun drive_transfer(CURLM* engine, CURL* h, const CancelToken& cancel) {
  // Shared with the cancel callback, which holds its own reference and so can look at the waker
  // even if it runs as this function ends.
  auto waker = std::make_shared<Waker>();
  waker->engine = engine;
  auto registration = cancel.on_cancel([waker] {
    std::lock_guard lock(waker->mutex);
    if (waker->engine) curl_multi_wakeup(waker->engine);
  });

  EngineRun run;
  run.engine_failed = curl_multi_add_handle(engine, h) != CURLM_OK;
  while (!run.engine_failed) {
    // Checked before each step, so a cancel that came before the callback was registered is
    // noticed as well.
    if (cancel.cancelled()) {
      run.was_cancelled = true;
      break;
    }
    int running = 0;
    if (curl_multi_perform(engine, &running) != CURLM_OK) {
      run.engine_failed = true;
      break;
    }
    if (running == 0) break;
    // Waits for socket activity, a curl timer or a wake-up, at most one second. A wake-up sent
    // just before the wait is not lost: it makes the next poll return at once.
    if (curl_multi_poll(engine, nullptr, 0, 1000, nullptr) != CURLM_OK) {
      run.engine_failed = true;
      break;
    }
  }
  if (!run.was_cancelled && !run.engine_failed) {
    int left = 0;
    // The result has to be read before the handle is removed, which discards its message.
    while (CURLMsg* message = curl_multi_info_read(engine, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == h) run.result = message->data.result;
    }
  }
  {
    std::lock_guard lock(waker->mutex);
    // From here a late cancel finds no engine. Without this it could wake one that another
    // transfer has taken from the pool, or one already destroyed.
    waker->engine = nullptr;
  }
  registration = {};
  // Needed on every path: the easy handle must leave the engine before it is cleaned up and before
  // the engine is pooled or destroyed.
  curl_multi_remove_handle(engine, h);
  return run;
}

// Called for a successful transfer. send_head comes before the moves, since on_head would
// otherwise get empty headers if it had not run yet.
HttpResponse take_response(CURL* h, TransferContext& context) {
  send_head(context);
  HttpResponse response;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  response.headers = std::move(context.headers);
  response.body = std::move(context.body);
  return response;
}

}  // namespace

// The static runs curl_global_init once, even with several threads calling, and keeps its result,
// so a failure is reported again on each later call. The TLS library is prepared first.
Status ensure_curl_ready() {
  ensure_tls_library_ready();
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) return fail(fmt::format("cannot initialise libcurl: {}", curl_easy_strerror(init)));
  return ok();
}

// Frees the idle engines only. One lent to a running transfer is not in the list, so the client
// must outlive its transfers.
HttpClientState::~HttpClientState() {
  for (void* engine : idle_engines) curl_multi_cleanup(static_cast<CURLM*>(engine));
}

// Returns the full response, or an error whose kind tells cancellation, timeout, connection, TLS
// and redirect failures apart. A response with an HTTP error status such as 404 is still a success
// here.
Result<HttpResponse> perform_transfer(HttpClientState& client, const HttpRequest& request, const CancelToken& cancel,
                                      TransferHooks& hooks) {
  const std::string shown = redact_url(request.url);
  QV_TRY(check_request(request, shown));
  auto cancelled = [&] { return net_fail(fmt::format("request to {} was cancelled", shown), kErrorCancelled); };
  if (cancel.cancelled()) return cancelled();

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return net_fail("cannot start an HTTP transfer", kErrorFailed);
  CURL* h = easy.get();
  TransferContext context;
  context.hooks = &hooks;
  context.easy = h;
  context.request = &request;
  char error_text[CURL_ERROR_SIZE] = {};
  const TransferTimeouts timeouts = transfer_timeouts(client, request);
  set_connection_options(h, client, request, timeouts, context, error_text);

  HeaderLines headers;
  const bool has_content_type = add_request_headers(headers, request);
  std::unique_ptr<std::FILE, FileCloser> upload;
  std::unique_ptr<curl_mime, MimeDeleter> form;
  QV_TRY(attach_body(h, request, has_content_type, headers, upload, form));
  set_request_method(h, request.method, request.body || request.body_file || form);
  // Set last, because attach_body may still have added a line and the list's first node appears
  // only with the first add.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  // Taken after every step that can return early: the engine is a plain pointer, and a return
  // between here and its release would lose it.
  CURLM* engine = acquire_engine(client);
  if (!engine) return net_fail("cannot start an HTTP transfer", kErrorFailed);
  const EngineRun run = drive_transfer(engine, h, cancel);
  if (run.engine_failed) {
    // An engine that failed is destroyed rather than handed to the next transfer.
    curl_multi_cleanup(engine);
    return net_fail(fmt::format("request to {} failed: the transfer engine failed", shown), kErrorFailed);
  }
  release_engine(client, engine);

  // Looked at before the result, since refusing a redirect makes on_header end the transfer with a
  // plain CURLE_WRITE_ERROR that would hide the reason.
  if (context.refused_redirect && !run.was_cancelled) {
    return net_fail(fmt::format("redirect from {} to another origin ({}) was not followed", shown, *context.refused_redirect),
                    kErrorRedirects);
  }
  // A stop by the reader counts as a cancel, and so does any failure that coincides with one.
  // Reader stop with CURLE_WRITE_ERROR gives kErrorCancelled; a cancel during a failed connect
  // does too, instead of kErrorConnect.
  if (run.was_cancelled || (context.stopped_by_reader && run.result == CURLE_WRITE_ERROR) || cancel.cancelled()) {
    if (run.result == CURLE_OK && !run.was_cancelled && !context.stopped_by_reader) {
      // Finished just as the cancel came: the answer is complete, so keep it.
    } else {
      return cancelled();
    }
  }
  if (run.result != CURLE_OK) {
    return describe_failure(run.result, h, error_text, shown, timeouts.total_ms, timeouts.connect_ms);
  }
  return take_response(h, context);
}

}  // namespace quorvil::core::net
