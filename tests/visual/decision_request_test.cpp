// The screen-context decision against the fake product server: the client's address rules,
// the exact body and header sent in both modes, the reply checks, every failure with its
// message and diagnostics, and the details of a successful decision.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "core/base64.h"
#include "core/screenshot_images.h"
#include "support/net_helpers.h"
#include "support/product_peer.h"
#include "support/temp_dir.h"
#include "visual/decision_payload.h"
#include "visual/decision_request.h"
#include "visual/visual_fixtures.h"

namespace quorvil::visual {
namespace {

using namespace std::chrono_literals;
using fixtures::events_named;

// Sent as the bearer token by client() and searched for in the diagnostics log by the token test.
// The text-mode test spells the full header value out by hand, so a change here has to be made
// there too.
constexpr const char* kToken = "tok-screen-1";
// Key of the scripted answer: method, space, path. The path has to equal what
// screen_context_decide_url appends to the server's address, or the scripts set by answer() would
// not apply to the client's request.
constexpr const char* kRoute = "POST /api/screen-context/decide";

// One fake server is shared by the tests of this suite, while the folder and the diagnostics mode
// belong to a single test. A test scripts the route with answer() or configure(), runs decide(),
// then reads the requests the server recorded and the events written under the folder it passed as
// visual_dir.
class DecisionRequestTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_server = testing::start_suite_product_server(); }
  static void TearDownTestSuite() { s_server.reset(); }
  // The server outlives a single test, so its script and its request log are reset here. Checks
  // such as exactly one request sent, or none at all, count from this point and would pick up an
  // earlier test's traffic without it.
  void SetUp() override {
    ASSERT_TRUE(s_server);
    s_server->configure({{"routes", {{kRoute, nullptr}}}});
    s_server->forget();
  }

  // Takes the same two steps as the product: the address and token become a client, then the
  // options are installed in it. EXPECT is used because gtest's ASSERT macros return void and
  // cannot stand in a function that returns a value.
  ScreenContextClient client(commands::DecisionOptions options = {}) const {
    auto made = screen_context_decide_url(s_server->base_url(), kToken);
    EXPECT_TRUE(made) << made.error().message;
    auto installed = init_screen_context_client(std::move(*made), options);
    EXPECT_TRUE(installed);
    return std::move(*installed);
  }

  // Has to run before decide(). The body goes out as the given string, so a test can script text
  // that is not JSON. A later call replaces the script, which lets one test walk through a table
  // of replies.
  void answer(int status, const std::string& body) const {
    s_server->configure({{"routes", {{kRoute, {{"status", status}, {"body", body}}}}}});
  }

  // The frames pick the mode: none gives a text request, one gives a visual request. The other
  // values are fixed because tests expect them again, "line-7" as the correlationId and 4200 with
  // "the slide" in the request body. Tests that loop over cases replace visual_dir with a new
  // folder, so that each case finds just its own events.
  DecisionInputs inputs(std::vector<RingFrame> frames = {}) const {
    return {.transcript_id = "line-7",
            .preceding_dialogue = "Earlier words.",
            .segment = "Look at this chart.",
            .last_successful_capture = LastSuccessfulCapture{.speech_context = "the slide", .age_ms = 4200},
            .screen_changed = true,
            .visual_dir = dir.path(),
            .frames = std::move(frames)};
  }

  // Two results are nested here: the outer one says whether block_on finished within 60 s, the
  // inner one is the decision. An outer failure is reported at once and then returned as a failed
  // outcome, so a test that expects a failure still goes red. The 60 s lie well above the longest
  // client limit of 20 s, so the request's own timeout comes first. A temporary client() passed as
  // an argument lives until this call returns.
  DecisionOutcome decide(DecisionInputs in, const ScreenContextClient& with) const {
    auto outcome = core::Runtime::global().block_on(request_screen_context_decision(std::move(in), with), 60s);
    EXPECT_TRUE(outcome) << outcome.error().message;
    return outcome ? std::move(*outcome) : core::fail("block_on failed");
  }

  std::vector<core::Json> sent() const {
    std::vector<core::Json> bodies;
    for (const auto& request : s_server->requests()) bodies.push_back(request);
    return bodies;
  }

  // Empty until SetUpTestSuite assigns it; SetUp asserts on it so that a server that did not start
  // fails the test before anything is dereferenced.
  static inline std::unique_ptr<testing::ProductServer> s_server;
  testing::TempDir dir;
  // A member, not a local, so it exists before the test body starts and until after it ends. It is
  // declared after dir and is therefore destroyed before the folder is.
  fixtures::DiagnosticsMode full{true};
};

// Builds a frame whose two images disagree on purpose: real pixels in raw_image, but 1234 filler
// bytes where the stored image belongs. Those bytes cannot be decoded, so a visual request
// succeeds with this frame just when the preview is made from the pixels, and 1234 is easy to
// recognize as originalBytes.
RingFrame screen_frame(std::uint32_t width, std::uint32_t height) {
  auto raw = std::make_shared<RawImage>();
  raw->width = width;
  raw->height = height;
  // Four bytes a pixel. Widening the first factor makes the whole product size_t arithmetic, not
  // 32-bit.
  raw->pixels.assign(std::size_t{width} * height * 4, 0);
  // Writes the third byte of each pixel from the pixel's index: pixel 250 gets 250, pixel 251
  // starts again at 0. The result stays below 256, so the cast loses nothing, and the image is not
  // one flat colour.
  for (std::size_t i = 0; i < raw->pixels.size(); i += 4) raw->pixels[i + 2] = static_cast<std::uint8_t>(i / 4 % 251);
  return {.bytes = fixtures::shared_bytes(std::vector<std::uint8_t>(1234, 7)),
          .captured_at_ms = 1'000,
          .observed_until_ms = 3'000,
          .frame_id = 9,
          .raw_image = std::move(raw)};
}

// The count is of pieces, not bytes: 500 times "é" is 500 characters but 1000 bytes of UTF-8. The
// length checks in text mode depend on that difference.
std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ScreenContextClientTest, AddressRules) {
  struct Case {
    std::string base;
    std::string token;
    // Holds the full address when the base is accepted and the error message when it is refused,
    // so a single comparison covers both kinds of row.
    std::string url_or_error;
  };
  const Case cases[] = {
      {"https://quorvil.example/prefix///", "t", "https://quorvil.example/prefix/api/screen-context/decide"},
      {"http://localhost:8123", "t", "http://localhost:8123/api/screen-context/decide"},
      {"http://127.0.0.1:9/", "t", "http://127.0.0.1:9/api/screen-context/decide"},
      {"http://[::1]:9", "t", "http://[::1]:9/api/screen-context/decide"},
      {"http://192.168.1.4:8123", "t", std::string(kScreenContextNeedsHttps)},
      {"http://localhost.example", "t", std::string(kScreenContextNeedsHttps)},
      {"not an address", "t", std::string(kInvalidServerAddress)},
      {"https://quorvil.example", " \t\n", std::string(kSignInForScreenContext)},
  };
  for (const auto& c : cases) {
    auto made = screen_context_decide_url(c.base, c.token);
    EXPECT_EQ(made ? made->url : made.error().message, c.url_or_error) << c.base;
  }
  auto padded = screen_context_decide_url("https://quorvil.example", " t ");
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->token, " t ");  // sent as the account holds it
  // The address step already builds an HTTP client with the 12 s limit; installing the options
  // afterwards can raise it to 20 s.
  EXPECT_EQ(padded->http->options().timeout, 12s);
}

TEST(ScreenContextClientTest, ModelDecisionsGetTheLongerExchange) {
  struct Case {
    commands::DecisionProvider provider;
    bool visual_detection;
    std::chrono::milliseconds timeout;
  };
  // Either condition is enough for 20 s: the Openai provider without visual detection, or visual
  // detection with Zav. Zav without it stays at 12 s.
  const Case cases[] = {{commands::DecisionProvider::Zav, false, 12s},
                        {commands::DecisionProvider::Openai, false, 20s},
                        {commands::DecisionProvider::Zav, true, 20s}};
  for (const auto& c : cases) {
    commands::DecisionOptions options;
    options.provider = c.provider;
    options.visual_detection_enabled = c.visual_detection;
    // Has no part in the timeout. It gives the comparison of the whole options value below one
    // more field that must arrive unchanged.
    options.preview_long_edge = 640;
    auto client = init_screen_context_client(*screen_context_decide_url("https://quorvil.example", "t"), options);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->http->options().timeout, c.timeout);
    EXPECT_EQ(client->options, options);
  }
}

TEST_F(DecisionRequestTest, TextModeSendsTheSortedCompactBodyWithTheBearerToken) {
  commands::DecisionOptions options;
  options.provider = commands::DecisionProvider::Openai;
  answer(200, R"({"visual_reference": 0.7, "change_request": 0.1, "selected_frame_ids": [3]})");
  auto in = inputs();
  // The dialogue loses its beginning and the segment its end. Of 2000 dialogue characters the last
  // 1500 stay, which drops exactly the "é" run; of 1200 segment characters the first 1000 stay,
  // which drops the "x" run. Both remainders are 3000 bytes long, so a limit counted in bytes
  // would fail the expected body below.
  in.preceding_dialogue = repeated("é", 500) + repeated("ü", 1500);
  in.segment = repeated("中", 1000) + repeated("x", 200);
  auto outcome = decide(in, client(options));
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->visual_reference, 0.7);
  EXPECT_FALSE(outcome->selected_frame_ids);  // ignored in text mode

  const auto requests = sent();
  ASSERT_EQ(requests.size(), 1u);
  bool bearer = false;
  // Headers are recorded as name and value pairs. The loop looks through the whole list because
  // the position of the header is not part of the contract.
  for (const auto& header : requests[0]["headers"]) bearer |= header[0] == "Authorization" && header[1] == "Bearer tok-screen-1";
  EXPECT_TRUE(bearer);
  const std::string text = requests[0]["body"]["text"].get<std::string>();
  // The request id differs from one request to the next, so it is read from the prepare event.
  // This also proves that the log and the request body carry the same id.
  const auto prepared = events_named(dir.path(), "network_prepare");
  ASSERT_EQ(prepared.size(), 1u);
  const nlohmann::json expected = {
      {"last_successful_capture", {{"age_ms", 4200}, {"speech_context", "the slide"}}},
      {"mode", "text"},
      {"preceding_dialogue", repeated("ü", 1500)},
      {"provider", "openai"},
      {"request_id", prepared[0]["requestId"]},
      {"screen_changed", true},
      {"segment", repeated("中", 1000)},
  };
  // Compared as text, not as parsed JSON. nlohmann::json keeps object keys sorted and dump()
  // without an indent adds no spaces, so a changed key order or stray whitespace fails here even
  // if the values are equal.
  EXPECT_EQ(text, expected.dump());

  const auto request = events_named(dir.path(), "network_request");
  ASSERT_EQ(request.size(), 1u);
  // The log counts characters after trimming: 1000 and 1500, not the 1200 and 2000 passed in and
  // not the 3000 bytes each text takes up.
  EXPECT_EQ(request[0]["segmentChars"], 1000);
  EXPECT_EQ(request[0]["precedingDialogueChars"], 1500);
  EXPECT_EQ(request[0]["frames"], core::Json::array());
  EXPECT_EQ(request[0]["mode"], "text");
  EXPECT_EQ(request[0]["correlationId"], "line-7");
  const auto decision = events_named(dir.path(), "network_decision");
  ASSERT_EQ(decision.size(), 1u);
  EXPECT_TRUE(decision[0]["selectedFrameIds"].is_null());
  // In text mode the bar is 0.65, so the reply's 0.7 is kept. The visual test expects 0.85
  // instead.
  EXPECT_EQ(decision[0]["acceptanceThreshold"], 0.65);
  EXPECT_EQ(decision[0]["keep"], true);
}

TEST_F(DecisionRequestTest, VisualModeSendsOneScaledPreviewAndSummarizesIt) {
  // The id 0 is a position in the list of frames sent. It is not the frame's own frame_id, which
  // screen_frame sets to 9.
  answer(200, R"({"visual_reference": 0.9, "change_request": 0, "selected_frame_ids": [0]})");
  auto outcome = decide(inputs({screen_frame(3000, 1000)}), client());
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->selected_frame_ids, std::vector<std::uint64_t>{0});

  const auto requests = sent();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_TRUE(requests[0]["body"].contains("text")) << requests[0]["body"].dump();
  const auto body = nlohmann::json::parse(requests[0]["body"]["text"].get<std::string>());
  EXPECT_EQ(body["mode"], "visual");
  EXPECT_EQ(body["provider"], "openai");  // whatever the options say
  ASSERT_EQ(body["frames"].size(), 1u);
  const auto& frame = body["frames"][0];
  EXPECT_EQ(frame["captured_at_ms"], 1000);
  EXPECT_EQ(frame["observed_until_ms"], 3000);
  const std::string url = frame["image_url"];
  ASSERT_TRUE(url.starts_with("data:image/png;base64,"));
  // 22 is the length of the prefix checked just above; the rest of the string is the Base64 text.
  auto png = core::base64_decode(std::string_view(url).substr(22));
  ASSERT_TRUE(png);
  auto image = core::decode_png_rgb(*png, png->size());
  ASSERT_TRUE(image);
  // The long edge shrinks from 3000 to 800 and the short one follows: 1000 * 800 / 3000 = 266.67,
  // cut down to 266, not rounded up.
  EXPECT_EQ(image->width, 800u);
  EXPECT_EQ(image->height, 266u);

  const auto request = events_named(dir.path(), "network_request");
  ASSERT_EQ(request.size(), 1u);
  ASSERT_EQ(request[0]["frames"].size(), 1u);
  const auto& summary = request[0]["frames"][0];
  EXPECT_EQ(summary["previewWidth"], 800);
  EXPECT_EQ(summary["previewHeight"], 266);
  // The preview size is that of the PNG before Base64, which is longer. The original size is that
  // of the stored image, 1234 bytes, not of the 12,000,000 bytes of raw pixels.
  EXPECT_EQ(summary["previewBytes"], png->size());
  EXPECT_EQ(summary["originalBytes"], 1234);
  EXPECT_EQ(summary["capturedAtMs"], 1000);
  const auto decision = events_named(dir.path(), "network_decision");
  ASSERT_EQ(decision.size(), 1u);
  EXPECT_EQ(decision[0]["selectedFrameIds"], core::Json::array({0}));
  EXPECT_EQ(decision[0]["acceptanceThreshold"], 0.85);
  EXPECT_EQ(decision[0]["mode"], "visual");
}

// With no raw_image the stored PNG has to be decoded to make the preview. 1000 by 500 at a long
// edge of 256 gives exactly 256 by 128, so rounding plays no part, and 256 also shows that the
// option reaches the scaler.
TEST_F(DecisionRequestTest, AFrameWithoutPixelsIsDecodedFromItsStoredImage) {
  answer(200, R"({"visual_reference": 0.1, "change_request": 0, "selected_frame_ids": []})");
  RingFrame frame{.bytes = fixtures::shared_bytes(fixtures::plain_png(1000, 500, 90)),
                  .captured_at_ms = 5,
                  .observed_until_ms = 6,
                  .frame_id = 1,
                  .raw_image = nullptr};
  commands::DecisionOptions options;
  options.preview_long_edge = 256;
  ASSERT_TRUE(decide(inputs({frame}), client(options)));
  // Copied by value because the event list is a temporary that is gone after this statement; a
  // reference into it would dangle. at(0) throws when the event is absent.
  const auto summary = events_named(dir.path(), "network_request").at(0)["frames"][0];
  EXPECT_EQ(summary["previewWidth"], 256);
  EXPECT_EQ(summary["previewHeight"], 128);
  EXPECT_EQ(summary["originalBytes"], frame.bytes->size());
}

TEST_F(DecisionRequestTest, PreparationFailuresSendNothing) {
  struct Case {
    std::string name;
    std::vector<RingFrame> frames;
    // Empty when the text of the error is not pinned; the case then checks the stage and the
    // logged text alone.
    std::string message;
  };
  RingFrame broken{.bytes = fixtures::shared_bytes({1, 2, 3}), .captured_at_ms = 1, .observed_until_ms = 1,
                   .frame_id = 1, .raw_image = nullptr};
  // The two frames would each be usable alone, so their number is what is refused: a visual
  // request carries one candidate. The second case has one frame but neither pixels nor a
  // decodable image.
  const Case cases[] = {
      {"two frames", {screen_frame(8, 8), screen_frame(8, 8)}, std::string(kInvalidCandidates)},
      {"undecodable stored image", {broken}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir folder;
    auto in = inputs(c.frames);
    in.visual_dir = folder.path();
    auto outcome = decide(in, client());
    ASSERT_FALSE(outcome);
    if (!c.message.empty()) {
      EXPECT_EQ(outcome.error().message, c.message);
    }
    const auto errors = events_named(folder.path(), "network_error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["stage"], "prepare");
    // The log gets a fixed text, while the caller receives the specific message. The same split
    // holds for the other failing stages.
    EXPECT_EQ(errors[0]["error"], "Could not prepare screen-context request");
    EXPECT_TRUE(events_named(folder.path(), "network_request").empty());
  }
  // Checked once after both cases, against the log cleared in SetUp. Here the server is asked by
  // path alone, without the method that kRoute includes.
  EXPECT_EQ(s_server->count("/api/screen-context/decide"), 0u);
}

TEST_F(DecisionRequestTest, RepliesAreCheckedInEachMode) {
  struct Case {
    std::string reply;
    bool visual;
    std::string error;  // empty: accepted
  };
  const std::string selection(kVisualInvalidSelection);
  const std::string decision(kVisualInvalidDecision);
  const std::string probability(kTextInvalidProbability);
  const std::string invalid(kTextInvalidResponse);
  // In visual mode 0.85 needs a selected frame and 0.84 does not. With one frame sent, [1] is out
  // of range and [0, 0] repeats; both are selection errors, as is a probability above 1. A wrong
  // type, a missing field or a negative id is a decision error. A plain array is read by position.
  // Text mode ignores the selection, even [5, 5], and separates a number out of range from a value
  // of the wrong type.
  const Case cases[] = {
      {R"({"visual_reference": 0.85, "change_request": 0, "selected_frame_ids": []})", true, selection},
      {R"({"visual_reference": 0.85, "change_request": 0, "selected_frame_ids": [0]})", true, ""},
      {R"({"visual_reference": 0.84, "change_request": 0, "selected_frame_ids": []})", true, ""},
      {R"({"visual_reference": 0.9, "change_request": 0, "selected_frame_ids": [0, 0]})", true, selection},
      {R"({"visual_reference": 0.9, "change_request": 0, "selected_frame_ids": [1]})", true, selection},
      {R"({"visual_reference": -0.0, "change_request": 0, "selected_frame_ids": []})", true, ""},
      {R"({"visual_reference": 1.0000001, "change_request": 0, "selected_frame_ids": []})", true, selection},
      {R"({"visual_reference": "0.5", "change_request": 0, "selected_frame_ids": []})", true, decision},
      {R"({"visual_reference": 0.5, "change_request": 0})", true, decision},
      {R"({"visual_reference": 0.5, "change_request": 0, "selected_frame_ids": [-1]})", true, decision},
      {R"([0.9, 0.1, [0]])", true, ""},
      {R"([0.9, 0.1])", true, decision},
      {R"({"visual_reference": 1, "change_request": 0})", false, ""},
      {R"({"visual_reference": 0.3, "change_request": 0.2, "selected_frame_ids": [5, 5]})", false, ""},
      {R"([0.3, 0.2])", false, ""},
      {R"({"visual_reference": -0.1, "change_request": 0})", false, probability},
      {R"({"visual_reference": 0.5, "change_request": 2})", false, probability},
      {R"({"visual_reference": "high", "change_request": 0})", false, invalid},
      {R"({"change_request": 0})", false, invalid},
      {R"("yes")", false, invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    answer(200, c.reply);
    testing::TempDir folder;
    auto in = inputs(c.visual ? std::vector<RingFrame>{screen_frame(8, 8)} : std::vector<RingFrame>{});
    in.visual_dir = folder.path();
    auto outcome = decide(in, client());
    EXPECT_EQ(outcome ? std::string() : outcome.error().message, c.error);
    if (c.error.empty()) {
      // -0.0 equals 0.0 in a comparison, so the sign bit has to be looked at to show that the
      // reply's negative zero was turned into plain zero.
      EXPECT_FALSE(std::signbit(outcome->visual_reference));
      EXPECT_EQ(events_named(folder.path(), "network_decision").size(), 1u);
      continue;
    }
    const auto errors = events_named(folder.path(), "network_error");
    ASSERT_EQ(errors.size(), 1u);
    // These replies are valid JSON that came with status 200, so they fail at "validate". Text
    // that cannot be parsed fails earlier, at "decode", as the next test shows.
    EXPECT_EQ(errors[0]["stage"], "validate");
    EXPECT_EQ(errors[0]["error"], "Invalid decision response");
    EXPECT_EQ(errors[0]["httpStatus"], 200);
  }
}

TEST_F(DecisionRequestTest, HttpAndBodyFailuresInBothModes) {
  struct Case {
    // Serves twice: as the server's script and as the source of the status expected in the log.
    core::Json route;
    std::string stage;
    std::string text_message;
    std::string visual_message;
  };
  const std::string visual_http = "OpenAI screen-context request failed (HTTP {}); check the Quorvil model channel and credits";
  // fmt::runtime is needed because the pattern is a variable and fmt otherwise checks format
  // strings at compile time.
  const auto visual_status = [&](int status) { return fmt::format(fmt::runtime(visual_http), status); };
  // Text mode has fixed messages for 401, for 402 and 403 together, and for 503; 500 falls through
  // to the general one with the number. Visual mode uses one pattern for each of these statuses.
  // An empty body with status 200 is handled like unreadable text, not like an empty decision.
  const Case cases[] = {
      {{{"status", 401}, {"body", "{}"}}, "http", std::string(kSignInForScreenContext), visual_status(401)},
      {{{"status", 402}, {"body", "{}"}}, "http", std::string(kCreditsOrAccess), visual_status(402)},
      {{{"status", 403}, {"body", "{}"}}, "http", std::string(kCreditsOrAccess), visual_status(403)},
      {{{"status", 503}, {"body", "{}"}}, "http", std::string(kServerUnavailable), visual_status(503)},
      {{{"status", 500}, {"body", "{}"}}, "http", "Screen-context request failed (HTTP 500)", visual_status(500)},
      {{{"status", 200}, {"body", "not json"}}, "decode", std::string(kTextInvalidResponse),
       std::string(kVisualInvalidResponse)},
      {{{"status", 200}, {"body", ""}}, "decode", std::string(kTextInvalidResponse), std::string(kVisualInvalidResponse)},
  };
  for (const auto& c : cases) {
    s_server->configure({{"routes", {{kRoute, c.route}}}});
    for (const bool visual : {false, true}) {
      SCOPED_TRACE(c.route.dump() + (visual ? " visual" : " text"));
      testing::TempDir folder;
      auto in = inputs(visual ? std::vector<RingFrame>{screen_frame(8, 8)} : std::vector<RingFrame>{});
      in.visual_dir = folder.path();
      auto outcome = decide(in, client());
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().message, visual ? c.visual_message : c.text_message);
      const auto errors = events_named(folder.path(), "network_error");
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0]["stage"], c.stage);
      EXPECT_EQ(errors[0]["httpStatus"], c.route["status"]);
      EXPECT_EQ(errors[0]["error"], c.stage == "http" ? "Non-success HTTP status" : "Invalid response JSON");
      // An answer with a status did arrive, so the response event is expected next to the error
      // event, even when the body cannot be used.
      ASSERT_EQ(events_named(folder.path(), "network_response").size(), 1u);
      EXPECT_EQ(events_named(folder.path(), "network_response")[0]["httpStatus"], c.route["status"]);
    }
  }
}

TEST_F(DecisionRequestTest, SendFailuresAndTimeOuts) {
  struct Case {
    std::string name;
    bool refused;       // nothing listens at the address
    core::Json route;   // else the server's scripted answer
    std::string stage;
    bool timeout;
  };
  // The stage depends on how far the exchange got. A refused connection and a silent server both
  // end at "send", told apart by the timeout and connect flags. In the last case the answer has
  // begun and its body never finishes, so the failure belongs to "decode".
  const Case cases[] = {
      {"connection refused", true, nullptr, "send", false},
      {"no answer", false, {{"hold", true}}, "send", true},
      {"body never ends", false, {{"stall", true}}, "decode", true},
  };
  for (const auto& c : cases) {
    for (const bool visual : {false, true}) {
      SCOPED_TRACE(c.name + (visual ? " visual" : " text"));
      testing::TempDir folder;
      auto with = client();
      if (c.refused) {
        // Just the address is replaced, after the client was built in the normal way, so token and
        // options stay as usual.
        with.url = fmt::format("http://127.0.0.1:{}/api/screen-context/decide", testing::free_tcp_port());
      } else {
        s_server->configure({{"routes", {{kRoute, c.route}}}});
      }
      core::net::HttpClientOptions quick;
      // Without the short limit each waiting case would last the client's usual 12 s. It is put in
      // after client() because installing the options sets the timeout.
      quick.timeout = 300ms;
      with.http = *core::net::HttpClient::build(quick);
      auto in = inputs(visual ? std::vector<RingFrame>{screen_frame(8, 8)} : std::vector<RingFrame>{});
      in.visual_dir = folder.path();
      auto outcome = decide(in, with);
      ASSERT_FALSE(outcome);
      const auto errors = events_named(folder.path(), "network_error");
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0]["stage"], c.stage);
      if (c.stage == "send") {
        EXPECT_EQ(outcome.error().message, visual ? kVisualSendFailed : kTextSendFailed);
        EXPECT_EQ(errors[0]["timeout"], c.timeout);
        EXPECT_EQ(errors[0]["connect"], c.refused);
        EXPECT_EQ(errors[0]["error"], "Request failed or timed out");
        // The elapsed time varies from run to run, so its type is checked and not its value.
        EXPECT_TRUE(errors[0]["networkMs"].is_number_unsigned());
      } else {
        // To the caller a body that never ends looks the same as one that is not JSON.
        EXPECT_EQ(outcome.error().message, visual ? kVisualInvalidResponse : kTextInvalidResponse);
      }
    }
  }
}

TEST_F(DecisionRequestTest, TheDecisionRecordsWhatTheReplyTellsAboutItselfButNeverTheToken) {
  struct Case {
    core::Json reply_extras;
    core::Json expected;  // serverRequestId, promptHash, model, inputTokens, outputTokens
  };
  const std::string hash(64, 'A');
  // In the first row the UUID loses its braces and becomes lower case, the hash keeps its upper
  // case, and the model name is cut from 130 to 128 characters. In the second row a bad UUID, a
  // hash of 63 characters, a numeric model, a negative count and an absent count each become null,
  // and the decision still succeeds.
  const Case cases[] = {
      {{{"request_id", "{6FA459EA-EE8A-3CA4-894E-DB77E160355E}"},
        {"prompt_hash", hash},
        {"model", repeated("m", 130)},
        {"usage", {{"input_tokens", 12}, {"output_tokens", 3}}}},
       {"6fa459ea-ee8a-3ca4-894e-db77e160355e", hash, repeated("m", 128), 12, 3}},
      {{{"request_id", "not-a-uuid"}, {"prompt_hash", hash.substr(1)}, {"model", 5}, {"usage", {{"input_tokens", -1}}}},
       {nullptr, nullptr, nullptr, nullptr, nullptr}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply_extras.dump());
    core::Json reply = {{"visual_reference", 0.5}, {"change_request", 0.25}};
    // The extras are merged into a reply that is valid by itself, so what is tested is how they
    // are recorded, not whether the decision is accepted.
    reply.update(c.reply_extras);
    answer(200, reply.dump());
    testing::TempDir folder;
    auto in = inputs();
    in.visual_dir = folder.path();
    ASSERT_TRUE(decide(in, client()));
    const auto decision = events_named(folder.path(), "network_decision");
    ASSERT_EQ(decision.size(), 1u);
    const auto& d = decision[0];
    EXPECT_EQ(core::Json::array({d["serverRequestId"], d["promptHash"], d["model"], d["inputTokens"], d["outputTokens"]}),
              c.expected);
    // 0.5 lies below the text threshold of 0.65.
    EXPECT_EQ(d["keep"], false);
    EXPECT_EQ(d["modelMeaning"], "billing_channel_alias");
    EXPECT_EQ(d["httpStatus"], 200);
    EXPECT_EQ(d["provider"], "zav");
    // The log is read as one raw string, not event by event, so the token would be found in
    // whatever field or event it turned up.
    std::ifstream log(folder.path() / "diagnostics.jsonl");
    const std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all.find(kToken), std::string::npos);
  }
}

TEST_F(DecisionRequestTest, WithoutAFolderNothingIsWritten) {
  answer(200, R"({"visual_reference": 0.7, "change_request": 0.1})");
  auto in = inputs();
  // An empty path switches the diagnostics off without failing the decision. The check below looks
  // in the folder that inputs() would have named.
  in.visual_dir.clear();
  ASSERT_TRUE(decide(in, client()));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "diagnostics.jsonl"));
}

}  // namespace
}  // namespace quorvil::visual
