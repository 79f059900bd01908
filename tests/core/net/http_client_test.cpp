/*
 * Drives the HTTP client end to end against peer processes on the loopback interface, checking the
 * answers and in places the peer's own log of requests. A test shapes a request and a client,
 * sends, and blocks on the task through await_result, so a failed exchange arrives as an error
 * value whose code can be compared. The HttpClientTest cases share one peer for the whole suite,
 * so those that read its log use paths no other case requests. Cases that need scripted replies,
 * raw bytes or TLS start a peer of their own.
 */
#include "core/net/http_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <future>
#include <nlohmann/json.hpp>

#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_certificate.h"

namespace quorvil::core::net {
namespace {

using namespace std::chrono_literals;
using testing::await_result;
using testing::PeerProcess;

// EXPECT records a failed build without leaving the function, which has a value to return, so the
// caller then gets null. The text after << is evaluated when the check fails and not otherwise, so
// error() is not called on a good result. Tests that want the build to fail call HttpClient::build
// themselves.
std::shared_ptr<HttpClient> make_client(HttpClientOptions options = {}) {
  auto client = HttpClient::build(std::move(options));
  EXPECT_TRUE(client) << client.error().message;
  return client ? *client : nullptr;
}

// Options changed by `change`: designated initialisers would warn about every field left out.
HttpClientOptions options_with(const std::function<void(HttpClientOptions&)>& change) {
  HttpClientOptions options;
  // The change is applied on top of the defaults, so a test names just the settings its outcome
  // depends on.
  change(options);
  return options;
}

// Sets method and address and leaves the rest at its defaults. Callers add headers, a body or a
// cancel token afterwards, before the request is moved into send.
HttpRequest request_to(std::string url, std::string method = "GET") {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  return request;
}

// The entries a peer recorded for `path`.
std::vector<Json> recorded_for(const PeerProcess& peer, const std::string& path) {
  // The log is read over HTTP from the peer and is not cleared here, so a caller that expects an
  // exact state must choose a path of its own.
  auto all = testing::fetch_json(peer.url("/__peer/requests"));
  EXPECT_TRUE(all) << all.error().message;
  std::vector<Json> out;
  // An empty list is also what some callers hope for. The EXPECT above has already failed the test
  // by then, so a broken fetch cannot pass as "nothing was recorded".
  if (!all) return out;
  for (const auto& entry : *all) {
    // An entry without a path compares as an empty string instead of throwing.
    if (entry.value("path", "") == path) out.push_back(entry);
  }
  return out;
}

// A loopback port bound once and never listened on: nothing answers there.
std::uint16_t unused_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zero initialisation leaves the port at 0, which asks the kernel to pick a free one;
  // getsockname then reads back which it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(fd);
  // The kernel reports the port in network byte order: the bytes 0x1F 0x90 become 8080.
  return ntohs(address.sin_port);
}

// Holds the peer in a static because the suite's set-up and tear-down run without a fixture
// object, while gtest makes a new fixture for each test.
class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto peer = PeerProcess::start("http_peer.py");
    ASSERT_TRUE(peer) << peer.error().message;
    // Moved to the heap so that it outlives this function; s_peer owns it until TearDownTestSuite
    // deletes it.
    s_peer = new PeerProcess(std::move(*peer));
  }
  static void TearDownTestSuite() {
    delete s_peer;
    s_peer = nullptr;
  }
  static PeerProcess& peer() { return *s_peer; }
  static inline PeerProcess* s_peer = nullptr;
};

// The echo route answers with a JSON description of the request it got, so one exchange checks
// what was sent as well as how the answer is read. The non-ASCII name would show an encoding slip
// in either direction.
TEST_F(HttpClientTest, JsonRoundTripCarriesBodyAndHeaders) {
  auto client = make_client();
  Json sent = {{"name", "Zoë — 会议"}, {"numbers", {1, 2, 3}}, {"nested", {{"ok", true}}}};
  auto request = request_to(peer().url("/echo/json"), "POST");
  request.header("X-Quorvil-Test", "round trip").json(sent);
  auto response = await_result(client->send(std::move(request)));
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  // The odd capitals are deliberate: header lookup must ignore case.
  EXPECT_EQ(response->header("content-TYPE").value_or(""), "application/json; charset=utf-8");
  auto echoed = response->json();
  ASSERT_TRUE(echoed) << echoed.error().message;
  // The peer gives the body back as text. Parsing it again compares JSON values, so spacing and
  // key order do not matter.
  EXPECT_EQ(parse_json((*echoed)["body"]["text"].get<std::string>()).value(), sent);
  HttpHeaders headers;
  // The echoed headers are a list of [name, value] pairs, rebuilt here so that find_header can
  // search them.
  for (const auto& pair : (*echoed)["headers"]) headers.emplace_back(pair[0], pair[1]);
  EXPECT_EQ(find_header(headers, "x-quorvil-test").value_or(""), "round trip");
  EXPECT_EQ(find_header(headers, "content-type").value_or(""), "application/json");
  // With an Expect header a client may hold its body back until the server sends an interim 100
  // answer, so none may go out.
  EXPECT_FALSE(find_header(headers, "expect"));
}

TEST_F(HttpClientTest, WithoutProxyTheEnvironmentsProxyIsIgnored) {
  // A proxy that refuses every connection: only a client that ignores it reaches the peer.
  const std::uint16_t refused = unused_loopback_port();
  testing::ScopedEnv env;
  const std::string proxy = fmt::format("http://127.0.0.1:{}", refused);
  // The exemption list is removed as well. If the surroundings had set one that covers loopback,
  // the client would reach the peer whether or not use_proxy had any effect.
  env.set("http_proxy", proxy).set("HTTP_PROXY", proxy).set("all_proxy", proxy).set("no_proxy", std::nullopt);
  env.set("NO_PROXY", std::nullopt);
  auto client = make_client(options_with([](HttpClientOptions& o) {
    o.use_proxy = false;
    o.reuse_connections = false;
  }));
  // With connection reuse off, the second pass has to connect again instead of riding on the first
  // connection, so the setting is checked for both.
  for (int i = 0; i < 2; ++i) {
    auto response = await_result(client->send(request_to(peer().url("/echo/direct"))));
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 200);
  }
}

TEST_F(HttpClientTest, MethodsReachThePeerAsGiven) {
  auto client = make_client();
  for (std::string method : {"GET", "PUT", "PATCH", "DELETE", "OPTIONS", "POST"}) {
    auto request = request_to(peer().url("/echo/method"), method);
    // GET stays without a body, and the echo must then show an empty text; the other methods must
    // deliver theirs, including DELETE and OPTIONS, where a body is unusual.
    if (method != "GET") request.body = "payload";
    auto response = await_result(client->send(std::move(request)));
    ASSERT_TRUE(response) << method << ": " << response.error().message;
    auto echoed = response->json().value();
    EXPECT_EQ(echoed["method"], method);
    EXPECT_EQ(echoed["body"]["text"], method == "GET" ? "" : "payload") << method;
  }
  // HEAD is kept out of the loop because its answer has no body by the rules of HTTP: there is no
  // echo to parse, and a client must not wait for one even if a length is announced.
  auto head = await_result(client->send(request_to(peer().url("/echo/head"), "HEAD")));
  ASSERT_TRUE(head) << head.error().message;
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(head->body.empty());
}

TEST_F(HttpClientTest, MultipartUploadArrivesWhole) {
  testing::TempDir dir;
  // 3145745 bytes: too large for a single small buffer, and the extra 17 leave a short last piece,
  // where a mistake in chunked reading would show.
  const std::string file_bytes = testing::pattern_bytes(3 * 1024 * 1024 + 17);
  testing::write_file(dir / "meeting.ogg", file_bytes);
  const std::string field_bytes = testing::pattern_bytes(1000);

  auto request = request_to(peer().url("/upload/form"), "POST");
  // The fields are name, in-memory value, file to read, file name and content type. The three
  // parts cover a plain field, bytes sent under a file name, and a file read from disk.
  request.multipart.push_back({"model", "paraformer-v2", std::nullopt, std::nullopt, std::nullopt});
  request.multipart.push_back({"raw", field_bytes, std::nullopt, "raw.bin", "application/octet-stream"});
  request.multipart.push_back({"file", {}, dir / "meeting.ogg", std::nullopt, "audio/ogg"});
  auto response = await_result(make_client()->send(std::move(request)));
  ASSERT_TRUE(response) << response.error().message;
  auto form = response->json().value()["form"];
  ASSERT_EQ(form.size(), 3u);
  EXPECT_EQ(form[0]["name"], "model");
  EXPECT_EQ(form[0]["text"], "paraformer-v2");
  EXPECT_EQ(form[1]["name"], "raw");
  EXPECT_EQ(form[1]["filename"], "raw.bin");
  EXPECT_EQ(form[1]["sha256"], testing::sha256_hex(field_bytes));
  EXPECT_EQ(form[2]["name"], "file");
  // The request gave no file name for this part, so it must come from the last component of the
  // path.
  EXPECT_EQ(form[2]["filename"], "meeting.ogg");
  EXPECT_EQ(form[2]["content_type"], "audio/ogg");
  // The peer reports size and digest, so megabytes are compared without being sent back.
  EXPECT_EQ(form[2]["size"], file_bytes.size());
  EXPECT_EQ(form[2]["sha256"], testing::sha256_hex(file_bytes));
}

TEST_F(HttpClientTest, FileBodyIsStreamedFromDisk) {
  testing::TempDir dir;
  const std::string bytes = testing::pattern_bytes(2 * 1024 * 1024 + 3);
  testing::write_file(dir / "upload.bin", bytes);
  auto request = request_to(peer().url("/upload/file"), "PUT");
  // Set in place of body: a request carrying both is refused, as
  // BadRequestsAreRefusedBeforeAnyConnection checks.
  request.body_file = dir / "upload.bin";
  request.header("Content-Type", "application/octet-stream");
  auto response = await_result(make_client()->send(std::move(request)));
  ASSERT_TRUE(response) << response.error().message;
  auto echoed = response->json().value();
  EXPECT_EQ(echoed["method"], "PUT");
  EXPECT_EQ(echoed["body"]["size"], bytes.size());
  EXPECT_EQ(echoed["body"]["sha256"], testing::sha256_hex(bytes));
}

// An HTTP error status still counts as a completed exchange, so the result holds a response for
// 404 and 500 too. Callers must look at success() or status; the error side is for exchanges that
// gave no usable answer.
TEST_F(HttpClientTest, AnyStatusIsAnAnswer) {
  for (int status : {201, 404, 500}) {
    auto response = await_result(make_client()->send(request_to(peer().url(fmt::format("/status/{}", status)))));
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, status);
    // 201 is a success, 404 and 500 are not.
    EXPECT_EQ(response->success(), status < 300);
  }
}

TEST_F(HttpClientTest, RedirectsAreFollowedUpToTheLimit) {
  auto limited = make_client(options_with([&](HttpClientOptions& o) { o.max_redirects = 3; }));
  // The peer counts down one step per redirect, so 3 leads over 2 and 1 to 0: three hops, exactly
  // the limit.
  auto followed = await_result(limited->send(request_to(peer().url("/redirect/3"))));
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->json().value()["path"], "/redirect/0");

  // Four hops exceed the limit of three. The caller gets an error, not the last redirect answer.
  auto too_many = await_result(limited->send(request_to(peer().url("/redirect/4"))));
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().code, kErrorRedirects);

  // A limit of zero means "do not follow" and is different from running over a limit: the 302
  // itself is handed back, with its Location still readable.
  auto none = make_client(options_with([&](HttpClientOptions& o) { o.max_redirects = 0; }));
  auto answered = await_result(none->send(request_to(peer().url("/redirect/1"))));
  ASSERT_TRUE(answered) << answered.error().message;
  EXPECT_EQ(answered->status, 302);
  EXPECT_EQ(answered->header("Location").value_or(""), "/redirect/0");
}

TEST_F(HttpClientTest, ASameOriginRequestFollowsNoRedirectElsewhere) {
  // The suite's peer is the other origin; this one sends each path on to the address named.
  const std::string away = peer().url("/echo/landed");
  const std::uint16_t port = peer().port();
  struct Case {
    std::string path;
    std::string location;
    std::optional<std::string> lands_on;  // the echoed path; none: refused
  };
  // The first three locations use the port of the suite's peer and so leave the scripted peer's
  // origin. The last is relative and stays there: /relative leads to /redirect/1, which leads on
  // to /redirect/0.
  const std::vector<Case> cases = {
      {"/port", away, std::nullopt},
      {"/host", fmt::format("http://localhost:{}/echo/landed", port), std::nullopt},
      {"/scheme", fmt::format("https://127.0.0.1:{}/echo/landed", port), std::nullopt},
      {"/relative", "/redirect/1", "/redirect/0"},
  };
  Json routes = Json::array();
  for (const auto& item : cases) {
    routes.push_back({{"path", item.path}, {"status", 307}, {"headers", {{"Location", item.location}}}});
  }
  testing::TempDir dir;
  // The script has to be on disk before the peer starts, since the peer is given its path as an
  // argument.
  testing::write_file(dir / "script.json", to_compact_json(Json{{"routes", routes}}));
  auto near = PeerProcess::start("http_peer.py", {"--script", (dir / "script.json").string()});
  ASSERT_TRUE(near) << near.error().message;
  auto client = make_client();
  for (const auto& item : cases) {
    auto request = request_to(near->url(item.path + "?token=secret"));
    request.redirects = RedirectPolicy::SameOrigin;
    auto response = await_result(client->send(std::move(request)));
    if (!item.lands_on) {
      ASSERT_FALSE(response) << item.path;
      EXPECT_EQ(response.error().code, kErrorRedirects);
      // The expected address is built without the query that was sent, so the token must not turn
      // up in the message. The redirect's target is quoted as it was received.
      EXPECT_EQ(response.error().message, fmt::format("redirect from {} to another origin ({}) was not followed",
                                                      near->url(item.path), item.location));
      continue;
    }
    ASSERT_TRUE(response) << item.path << ": " << response.error().message;
    EXPECT_EQ(response->json().value()["path"], *item.lands_on);
  }
  // An error alone would not show that nothing was sent on; the other peer's log does. This check
  // must stay ahead of the request below, which does land on that path.
  EXPECT_TRUE(recorded_for(peer(), "/echo/landed").empty());
  // Without the policy the client goes wherever it is sent.
  auto followed = await_result(client->send(request_to(near->url("/port"))));
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->json().value()["path"], "/echo/landed");
}

TEST_F(HttpClientTest, SlowPeerHitsTheTotalTimeout) {
  auto client = make_client(options_with([&](HttpClientOptions& o) { o.timeout = 300ms; }));
  auto started = std::chrono::steady_clock::now();
  auto response = await_result(client->send(request_to(peer().url("/delay/10000?token=secret"))));
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().code, kErrorTimeout);
  // The query is left out of the message here too, and the limit is given in milliseconds.
  EXPECT_EQ(response.error().message, fmt::format("request to {} timed out after 300 ms", peer().url("/delay/10000")));
  // Far above the 300 ms limit to allow for a busy machine, yet well below the peer's 10 s delay,
  // so passing means the client gave up before the answer was due.
  EXPECT_LT(elapsed, 5s);

  // A request's own limit wins over the client's.
  auto request = request_to(peer().url("/delay/600"));
  // The peer's 600 ms lie beyond the client's 300 ms and within these 5000 ms, so an answer can
  // arrive just when the request's value is the one applied.
  request.timeout = 5000ms;
  auto patient = await_result(client->send(std::move(request)));
  EXPECT_TRUE(patient) << patient.error().message;
}

// Each run parks a request at the peer, raises its token from a separate task and times how long
// the sender needs to finish. The three times are judged together at the end.
TEST_F(HttpClientTest, CancellationFromAnotherTaskEndsTheRequestQuickly) {
  auto client = make_client();
  std::vector<std::chrono::steady_clock::duration> runs;
  CancelToken cancel;
  for (int run = 0; run < 3; ++run) {
    // A raised token stays raised, so each run needs a new one. Copies share their state: the
    // request keeps one copy while the second task cancels through another.
    cancel = CancelToken{};
    // The paths differ per run (30000, 30001, 30002), so the wait on the log cannot be met by an
    // earlier run's entry. The delays also exceed the 5 s wait below, so the peer's answer cannot
    // be what ends the request.
    const auto path = fmt::format("/delay/{}", 30000 + run);
    auto request = request_to(peer().url(path));
    request.cancel = cancel;
    std::promise<Result<HttpResponse>> done;
    auto finished = done.get_future();
    // Everything is passed as a parameter, not captured. A coroutine keeps its parameters in its
    // own frame, whereas captures live in the lambda object, which is gone at the end of this
    // statement while the task may still run.
    Runtime::global().spawn([](std::shared_ptr<HttpClient> client, HttpRequest request,
                               std::promise<Result<HttpResponse>> done) -> Task<void> {
      done.set_value(co_await client->send(std::move(request)));
    }(client, std::move(request), std::move(done)));
    // The request must have reached the peer before it is cancelled; otherwise this would test the
    // case of a token raised early, which comes at the end.
    ASSERT_TRUE(testing::wait_until([&] { return !recorded_for(peer(), path).empty(); }));

    auto started = std::chrono::steady_clock::now();
    Runtime::global().spawn([](CancelToken cancel) -> Task<void> {
      cancel.cancel();
      co_return;
    }(cancel));
    // A bounded wait turns a cancellation that does not work into a failure instead of a hang.
    ASSERT_EQ(finished.wait_for(5s), std::future_status::ready);
    runs.push_back(std::chrono::steady_clock::now() - started);
    auto response = finished.get();
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().code, kErrorCancelled);
  }
  testing::expect_quick(runs, 100ms);

  // A token raised before the request starts stops it before it connects.
  auto late = request_to(peer().url("/echo/never"));
  // This is the last run's token, which is already raised.
  late.cancel = cancel;
  auto refused = await_result(client->send(std::move(late)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, kErrorCancelled);
  EXPECT_TRUE(recorded_for(peer(), "/echo/never").empty());
}

TEST(HttpClientScriptedTest, StreamingHandsChunksToTheCallback) {
  testing::TempDir dir;
  Json script = {
      {"routes",
       {{{"path", "/chunks"},
         {"chunks", {{{"data", "first "}}, {{"data", "second "}, {"delay_ms", 50}}, {{"data", "third"}}}}}}}};
  testing::write_file(dir / "script.json", to_compact_json(script));
  auto peer = PeerProcess::start("http_peer.py", {"--script", (dir / "script.json").string()});
  ASSERT_TRUE(peer) << peer.error().message;
  auto client = make_client();

  // The callback holds references to these locals. That works because await_result does not return
  // before the task has its result.
  std::string collected;
  int calls = 0;
  auto response = await_result(client->send_streaming(request_to(peer->url("/chunks")), [&](std::string_view chunk) {
    collected.append(chunk);
    ++calls;
    return true;
  }));
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  // Streamed bytes go to the callback and are not collected in the response as well.
  EXPECT_TRUE(response->body.empty());
  EXPECT_EQ(collected, "first second third");
  // The pause in the script spreads the body over time, so at least two calls are expected. The
  // exact number is left open, since pieces that arrive together may be handed over together.
  EXPECT_GE(calls, 2);

  // A callback that says stop ends the request as cancelled.
  auto stopped =
      await_result(client->send_streaming(request_to(peer->url("/chunks")), [](std::string_view) { return false; }));
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().code, kErrorCancelled);
}

TEST(HttpClientFaultTest, MalformedAnswersBecomeErrors) {
  struct Case {
    // The replies are written with doubled backslashes, so the command-line argument holds a
    // backslash and a letter, not real line ends.
    const char* reply;
    const char* what;
  };
  const Case cases[] = {
      {"NOT HTTP AT ALL\\r\\n\\r\\n", "garbage status line"},
      {"HTTP/1.1 200 OK\\r\\nContent-Length: 100\\r\\n\\r\\nshort", "body shorter than announced"},
      {"HTTP/1.1 200 OK\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\nZZZ\\r\\n", "broken chunk size"},
      {"", "connection closed without an answer"},
  };
  // Limits how long a client that misses the fault can wait. Such a client would end with the
  // timeout code, which the check for kErrorFailed does not accept.
  auto client = make_client(options_with([&](HttpClientOptions& o) { o.timeout = 10s; }));
  for (const auto& c : cases) {
    auto peer = PeerProcess::start("raw_peer.py", {"--reply", c.reply});
    ASSERT_TRUE(peer) << peer.error().message;
    auto response = await_result(client->send(request_to(peer->url("/x"))));
    ASSERT_FALSE(response) << c.what;
    // A good status line does not rescue a broken body: in the second case 100 bytes are announced
    // and 5 arrive, and that is an error despite the 200.
    EXPECT_EQ(response.error().code, kErrorFailed) << c.what << ": " << response.error().message;
  }
}

TEST(HttpClientFaultTest, UnreachablePortIsAConnectError) {
  auto url = fmt::format("http://127.0.0.1:{}/path?api_key=hunter2", unused_loopback_port());
  auto response = await_result(make_client()->send(request_to(url)));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().code, kErrorConnect);
  // Connect errors may name the address but must not carry the value from its query.
  EXPECT_EQ(response.error().message.find("hunter2"), std::string::npos) << response.error().message;
}

TEST(HttpClientFaultTest, BadRequestsAreRefusedBeforeAnyConnection) {
  testing::TempDir dir;
  struct Case {
    const char* what;
    std::function<void(HttpRequest&)> change;
    // Tells a request that is wrong in itself from one whose file cannot be read, which is
    // reported as kErrorIo.
    std::string_view code;
  };
  const std::vector<Case> cases = {
      {"file address", [](HttpRequest& r) { r.url = "file:///etc/passwd"; }, kErrorInvalidRequest},
      {"websocket address", [](HttpRequest& r) { r.url = "ws://127.0.0.1:1/"; }, kErrorInvalidRequest},
      {"no host", [](HttpRequest& r) { r.url = "http:///path"; }, kErrorInvalidRequest},
      {"user in address", [](HttpRequest& r) { r.url = "http://user:pw@127.0.0.1:1/"; }, kErrorInvalidRequest},
      {"space in path", [](HttpRequest& r) { r.url = "http://127.0.0.1:1/a b"; }, kErrorInvalidRequest},
      {"method with space", [](HttpRequest& r) { r.method = "GE T"; }, kErrorInvalidRequest},
      {"header injection", [](HttpRequest& r) { r.header("X-A", "1\r\nX-B: 2"); }, kErrorInvalidRequest},
      {"bad header name", [](HttpRequest& r) { r.header("Bad Name", "1"); }, kErrorInvalidRequest},
      {"two bodies",
       [](HttpRequest& r) {
         // Either source would do alone. Together they leave open what to send, and the conflict
         // is reported as an invalid request, not as a file problem.
         r.body = "a";
         r.body_file = "/etc/hostname";
       },
       kErrorInvalidRequest},
      {"missing upload file", [&](HttpRequest& r) { r.body_file = dir / "missing.bin"; }, kErrorIo},
      {"folder as upload file", [&](HttpRequest& r) { r.body_file = dir.path(); }, kErrorIo},
      {"missing form file",
       [&](HttpRequest& r) {
         // Files named in form parts are checked up front like body_file, not in the middle of an
         // upload.
         r.multipart.push_back({"f", {}, dir / "missing.bin", std::nullopt, std::nullopt});
       },
       kErrorIo},
      {"quote in form name",
       [](HttpRequest& r) {
         // The name goes between quotes in the part's header, where a quote of its own would end
         // it early.
         r.multipart.push_back({"a\"b", "x", std::nullopt, std::nullopt, std::nullopt});
       },
       kErrorInvalidRequest},
  };
  auto client = make_client();
  for (const auto& c : cases) {
    // A valid request that each case then spoils. With nothing listening on port 1, a client that
    // connected first would report kErrorConnect, which no case expects, so the code also proves
    // the order.
    auto request = request_to("http://127.0.0.1:1/x", "POST");
    c.change(request);
    auto response = await_result(client->send(std::move(request)));
    ASSERT_FALSE(response) << c.what;
    EXPECT_EQ(response.error().code, c.code) << c.what << ": " << response.error().message;
  }
}

TEST(HttpClientTlsTest, SelfSignedPeerIsRefusedUnlessItsCaIsTrusted) {
  testing::TempDir dir;
  auto certificate = testing::make_self_signed_certificate(dir.path());
  ASSERT_TRUE(certificate) << certificate.error().message;
  auto peer = PeerProcess::start(
      "http_peer.py", {"--tls-cert", certificate->certificate.string(), "--tls-key", certificate->key.string()});
  ASSERT_TRUE(peer) << peer.error().message;
  const auto url = peer->url("/echo/tls", "https");

  // A client with default options does not know the certificate just made, so the handshake must
  // fail.
  auto refused = await_result(make_client()->send(request_to(url)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, kErrorTls) << refused.error().message;

  auto trusting = make_client(options_with([&](HttpClientOptions& o) { o.extra_ca_file = certificate->certificate; }));
  auto accepted = await_result(trusting->send(request_to(url)));
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_EQ(accepted->status, 200);
  EXPECT_EQ(accepted->json().value()["path"], "/echo/tls");

  // Trusting a certificate does not make it good for a name it was not made for.
  auto other = testing::make_self_signed_certificate(dir / "other", "DNS:elsewhere.invalid");
  ASSERT_TRUE(other) << other.error().message;
  auto other_peer =
      PeerProcess::start("http_peer.py", {"--tls-cert", other->certificate.string(), "--tls-key", other->key.string()});
  ASSERT_TRUE(other_peer) << other_peer.error().message;
  // This client trusts the very certificate the peer shows, so the name is what is left to refuse
  // it for.
  auto trusting_other = make_client(options_with([&](HttpClientOptions& o) { o.extra_ca_file = other->certificate; }));
  auto wrong_name = await_result(trusting_other->send(request_to(other_peer->url("/", "https"))));
  ASSERT_FALSE(wrong_name);
  EXPECT_EQ(wrong_name.error().code, kErrorTls) << wrong_name.error().message;
}

TEST(HttpClientTlsTest, UnusableCaFileFailsTheBuild) {
  testing::TempDir dir;
  // The file exists and can be read, so the failure has to come from its content; the message
  // check below tells it apart from the missing file.
  testing::write_file(dir / "empty.pem", "no certificate here\n");
  EXPECT_FALSE(HttpClient::build(options_with([&](HttpClientOptions& o) { o.extra_ca_file = dir / "missing.pem"; })));
  auto empty = HttpClient::build(options_with([&](HttpClientOptions& o) { o.extra_ca_file = dir / "empty.pem"; }));
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().message.find("holds no certificate"), std::string::npos);
  // Negative limits are refused when the client is built, while zero is valid and means that
  // redirects are not followed.
  EXPECT_FALSE(HttpClient::build(options_with([&](HttpClientOptions& o) { o.max_redirects = -1; })));
}

}  // namespace
}  // namespace quorvil::core::net
