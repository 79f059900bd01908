// One review group's request against the model peer's relay: the address, the screenshots'
// folder check, the sizes the screenshots are sent at (the largest PNG kept as it is, one byte
// more shrunk), both protocols' bodies, the reply ceiling, refusals, the reply forms and the
// diagnostics of status and usage.
#include "visual_commands/review_request.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "core/json.h"
#include "support/run_task.h"
#include "visual_commands/review_fixture.h"

namespace quorvil::visual_commands {
namespace {

namespace fs = std::filesystem;

// Drives send_review_request and review_preview_png from the outside and judges them by three
// things: the result handed back, the bodies the relay took in, and the event lines left in the
// folder of "m1". A test stores its screenshots, scripts the peer's answer for one protocol,
// builds a request with request_for and runs it to its end with send. The script has to be in
// place before send, and the peer and the folder keep what earlier sends left there, so tests with
// several rounds either reset the peer or read the entries by position.
TEST(ReviewRequestAddressTest, KeepsExactlyOneVersionSegment) {
  EXPECT_EQ(review_endpoint_url("https://h/api/", "chat/completions"), "https://h/api/v1/chat/completions");
  EXPECT_EQ(review_endpoint_url("https://h/x/v1/v1", "responses"), "https://h/x/v1/responses");
  EXPECT_EQ(review_endpoint_url("https://h/x/v1/", "responses"), "https://h/x/v1/responses");
}

// The helpers share the fixture's peer and the folder of "m1": image stores a screenshot there and
// returns its full path, request_for points a request at the peer, and events reads the
// diagnostics that the request wrote beside the screenshots.
class ReviewRequestTest : public fixtures::ScreenshotReviewTest {
 protected:
  ReviewRequest request_for(std::vector<fs::path> images, std::string protocol = "responses",
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    ReviewRequest request;
    request.http = *core::net::HttpClient::build({.timeout = timeout});
    // The base already ends in /v1, so a request sent with it also relies on review_endpoint_url
    // adding no second version segment.
    request.base = m_peer.url("/api/model-job-relay/" + std::string(64, 'a') + "/image_review/v1");
    request.token = "tok-1";
    request.model = "vision-1";
    request.protocol = std::move(protocol);
    request.prompt = "Judge.";
    request.images = std::move(images);
    request.group_id = 3;
    request.request_id = "req-1";
    return request;
  }
  core::Result<std::string> send(ReviewRequest request) {
    return quorvil::testing::run(send_review_request(std::move(request)));
  }
  std::vector<core::Json> events(std::string_view name) { return visual::fixtures::events_named(folder("m1"), name); }
  fs::path image(std::uint32_t w, std::uint32_t h, std::uint8_t shade = 10) {
    return folder("m1") / add_image(fixtures::png_of(w, h, shade));
  }
};

// The answer text is itself JSON kept as a string, and send must return it unparsed. The cached
// count sits one level down, in input_tokens_details, which the usage test relies on.
const core::Json kCompleted = {
    {"status", "completed"},
    {"output", {{{"type", "message"}, {"role", "assistant"}, {"content", {{{"type", "output_text"}, {"text", "{\"reviews\":[]}"}}}}}}},
    {"usage", {{"input_tokens", 10}, {"output_tokens", 2}, {"input_tokens_details", {{"cached_tokens", 4}}}}}};

// Five content parts are expected for two images: the prompt, then a label and a picture for each,
// so labels stand at 1 and 3 and pictures at 2 and 4. The 3000 × 2000 picture comes down to a
// width of 1600, and 2000 × 1600 / 3000 = 1066.7 is rounded to 1067; the 1200 × 800 one keeps its
// size.
TEST_F(ReviewRequestTest, SendsLabelsAndImagesInOrderAtTheirSizes) {
  const auto big = image(3000, 2000, 1);
  const auto small = image(1200, 800, 2);
  for (const std::string protocol : {"responses", "chat_completions"}) {
    // Without the reset the second round would find the first round's body too, and the count of
    // one below would fail.
    quorvil::testing::reset_peer(m_peer);
    const bool responses = protocol == "responses";
    core::Json answer = responses ? kCompleted : core::Json{{"choices", {{{"message", {{"content", "{}"}}}}}}};
    script_review(protocol, {{{"json", answer}}});
    auto reply = send(request_for({big, small}, protocol));
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(*reply, responses ? "{\"reviews\":[]}" : "{}");
    const auto bodies = relay_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    const auto& body = bodies[0];
    EXPECT_EQ(body["model"], "vision-1");
    EXPECT_EQ(body["stream"], false);
    EXPECT_EQ(body.contains("store"), responses);
    const auto& parts = (responses ? body["input"] : body["messages"])[0]["content"];
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[0]["text"], "Judge.");
    EXPECT_EQ(parts[1]["type"], responses ? "input_text" : "text");
    EXPECT_EQ(parts[1]["text"], "image_file: " + big.filename().string());
    EXPECT_EQ(parts[3]["text"], "image_file: " + small.filename().string());
    // The responses protocol holds the data URL directly in image_url, while chat completions
    // wraps it in an object under url.
    const auto url = [&](const core::Json& part) {
      return (responses ? part["image_url"] : part["image_url"]["url"]).get<std::string>();
    };
    EXPECT_EQ(parts[2]["type"], responses ? "input_image" : "image_url");
    EXPECT_EQ(fixtures::data_url_size(url(parts[2])), (std::pair<std::uint32_t, std::uint32_t>{1600, 1067}));
    EXPECT_EQ(fixtures::data_url_size(url(parts[4])), (std::pair<std::uint32_t, std::uint32_t>{1200, 800}));
  }
  // The last round was chat_completions, so the last request has that protocol's path.
  const auto requests = quorvil::testing::peer_requests(m_peer);
  EXPECT_EQ(requests.back()["headers"]["Authorization"], "Bearer tok-1");
  EXPECT_TRUE(requests.back()["path"].get<std::string>().ends_with("/image_review/v1/chat/completions"));
}

// A 512 × 512 PNG of exactly `bytes` bytes: random bytes first, black after. Past the first
// few thousand, one byte of noise more makes the file one byte longer.
std::string noisy_png_of(std::size_t bytes) {
  const auto encoded = [](std::size_t noise) {
    core::RgbImage image{std::vector<std::uint8_t>(512 * 512 * 3, 0), 512, 512};
    // Seeded anew on each call, so a longer noise run begins with the same bytes as a shorter one
    // and the file's length follows the noise count.
    std::mt19937 random(7);
    for (std::size_t i = 0; i < noise && i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(random());
    const auto png = core::encode_png_rgb(image).value();
    return std::string(png.begin(), png.end());
  };
  // The first guess comes out too long, as the PNG adds its own bytes to the noise. Each try
  // corrects by the difference: for 1000 wanted and 1060 encoded, the noise goes from 1000 to 940.
  std::size_t noise = bytes;
  std::string png = encoded(noise);
  // After eight corrections the last PNG is returned whatever its length, so a caller must check
  // the size.
  for (int tries = 0; tries < 8 && png.size() != bytes; ++tries) {
    noise = noise + bytes - png.size();
    png = encoded(noise);
  }
  return png;
}

TEST_F(ReviewRequestTest, AScreenshotOfTheLargestSizeIsSentAsItIsAndOneByteMoreIsShrunk) {
  for (const auto& [bytes, kept] : std::vector<std::pair<std::size_t, bool>>{{kMaxReviewPngBytes, true}, {kMaxReviewPngBytes + 1, false}}) {
    SCOPED_TRACE(bytes);
    const std::string stored = noisy_png_of(bytes);
    ASSERT_EQ(stored.size(), bytes);
    auto sent = review_preview_png(folder("m1") / add_image(stored));
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_LE(sent->size(), kMaxReviewPngBytes);
    const auto image = core::decode_png_rgb(*sent, sent->size()).value();
    // One byte over the limit must change the picture's dimensions; encoding it again at 512 × 512
    // would not pass.
    EXPECT_EQ(image.width == 512 && image.height == 512, kept);
    // Equal bytes show that a file at the limit is passed on untouched and not decoded and encoded
    // again.
    if (kept) {
      EXPECT_EQ(std::string(sent->begin(), sent->end()), stored);
    }
  }
}

TEST_F(ReviewRequestTest, ANoisyScreenshotShrinksUntilItFits) {
  const auto noisy = folder("m1") / add_image(fixtures::png_of(1100, 900, 3, true));
  auto png = review_preview_png(noisy);
  ASSERT_TRUE(png) << png.error().message;
  EXPECT_LE(png->size(), kMaxReviewPngBytes);
  const auto shrunk = core::decode_png_rgb(*png, png->size()).value();
  // At least one step down to 85 % is expected: 1100 × 85 / 100 = 935, with one pixel left for
  // rounding. The width starts below 1600, so it is the byte limit that forces the shrinking.
  EXPECT_LE(shrunk.width, 1100u * 85 / 100 + 1);
}

TEST_F(ReviewRequestTest, RefusesScreenshotsOutsideTheFolderBeforeSending) {
  const auto inside = image(10, 10);
  const auto elsewhere = m_dir.path() / "elsewhere.png";
  fixtures::write_text(elsewhere, fixtures::png_of(10, 10, 5));
  // The link lies in the meeting's folder under a name like a screenshot's, so only following it
  // shows that the picture is elsewhere.
  fs::create_symlink(elsewhere, folder("m1") / (std::string(64, 'c') + ".png"));
  struct Case {
    std::vector<fs::path> images;
    std::string protocol = "responses";
    std::string_view error;
  };
  // The nine images are one valid file repeated, so only their count can be refused. The name of
  // 64 d's has no file behind it, and a bare file name is refused for its form before its absence
  // is reported.
  const std::vector<Case> cases = {
      {std::vector<fs::path>(9, inside), "responses", kReviewGroupTooLarge},
      {{}, "responses", kEmptyReviewGroup},
      {{inside}, "completions", kUnsupportedReviewProtocol},
      {{folder("m1") / (std::string(64, 'c') + ".png")}, "responses", kScreenshotOutsideMeeting},
      {{folder("m1") / (std::string(64, 'd') + ".png")}, "responses", kScreenshotUnavailable},
      {{fs::path("bare.png")}, "responses", kInvalidScreenshotPath},
  };
  for (const auto& c : cases) {
    auto reply = send(request_for(c.images, c.protocol));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, c.error);
  }
  // Checked once after the loop, this covers all the cases: none of them reached the relay.
  EXPECT_TRUE(relay_bodies().empty());
}

TEST_F(ReviewRequestTest, EachReplyFailureHasItsText) {
  const auto shot = image(40, 30);
  // A completed reply whose only output item is reasoning, so there is no assistant message to
  // take text from.
  const core::Json no_assistant = {{"status", "completed"}, {"output", {{{"type", "reasoning"}}}}};
  struct Case {
    std::string protocol;
    core::Json answer;
    std::string error;
  };
  // An error status wins over the size ceiling, with or without chunked sending. A
  // job_profile_error message of 40 characters is passed on after the prefix, but one of 301 gives
  // way to the plain HTTP 403 text. A reply with no status at all counts as not completed.
  const std::vector<Case> cases = {
      {"responses", {{"size", 70'000}}, std::string(kReviewReplyTooLarge)},
      {"responses", {{"status", 500}, {"size", 70'000}}, "Image review unavailable (HTTP 500)"},
      {"responses", {{"status", 500}, {"size", 70'000}, {"chunked", true}}, "Image review unavailable (HTTP 500)"},
      {"responses", {{"status", 403}, {"json", {{"error", {{"type", "job_profile_error"}, {"message", std::string(40, 'm')}}}}}},
       std::string(kReviewProfilePrefix) + std::string(40, 'm')},
      {"responses", {{"status", 403}, {"json", {{"error", {{"type", "job_profile_error"}, {"message", std::string(301, 'm')}}}}}},
       "Image review unavailable (HTTP 403)"},
      {"responses", {{"json", {{"status", "incomplete"}}}}, std::string(kReviewDidNotComplete)},
      {"responses", {{"json", core::Json::object()}}, std::string(kReviewDidNotComplete)},
      {"responses", {{"json", no_assistant}}, std::string(kReviewNoContent)},
      {"responses", {{"size", 10}}, std::string(kInvalidReviewReply)},
      {"chat_completions", {{"json", {{"choices", {{{"message", {{"content", nullptr}}}}}}}}}, std::string(kReviewNoContent)},
      {"chat_completions", {{"json", {{"choices", core::Json::array()}}}}, std::string(kReviewNoContent)},
  };
  for (const auto& c : cases) {
    script_review(c.protocol, {c.answer});
    auto reply = send(request_for({shot}, c.protocol));
    ASSERT_FALSE(reply) << *reply;
    // Only the start of the scripted answer is printed, as some hold messages of hundreds of
    // characters.
    EXPECT_EQ(reply.error().message, c.error) << c.answer.dump().substr(0, 80);
  }
}

TEST_F(ReviewRequestTest, StatusAndUsageReachTheDiagnostics) {
  const auto shot = image(40, 30);
  script_review("responses", {{{"json", kCompleted}}});
  ASSERT_TRUE(send(request_for({shot})));
  // An empty string is a valid answer and comes back as one, unlike the null content that is
  // refused as no content.
  script_review("chat_completions", {{{"json", {{"choices", {{{"message", {{"content", ""}}}}}}}}}});
  auto empty = send(request_for({shot}, "chat_completions"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
  const auto statuses = events("review_http_status");
  ASSERT_EQ(statuses.size(), 2u);
  // Parsing and dumping the expected text puts both sides in the same form, so the comparison
  // covers the whole set of fields, and an extra one would fail it.
  EXPECT_EQ(statuses[0].dump(), core::Json::parse(R"({"endpoint":"responses","group_id":3,"httpStatus":200,"image_file":")" +
                                                  shot.filename().string() +
                                                  R"(","job":"image_review","model":"vision-1","protocol":"responses","request_id":"req-1","status":200})")
                                    .dump());
  const auto usage = events("review_usage");
  ASSERT_EQ(usage.size(), 2u);
  EXPECT_EQ(usage[0]["usage"].dump(), R"({"cached_input_tokens":4,"input_tokens":10,"output_tokens":2})");
  EXPECT_EQ(usage[0]["usage_reported"], true);
  // A reply without usage still writes its event, with an empty object and the flag false, so it
  // can be told from a reported zero.
  EXPECT_EQ(usage[1]["usage"].dump(), "{}");
  EXPECT_EQ(usage[1]["usage_reported"], false);
}

// The answer is held back, so only the client's 300 ms limit can end the request, and it surfaces
// as the general request failure.
TEST_F(ReviewRequestTest, AStalledServiceEndsWithTheClientsTimeOut) {
  const auto shot = image(40, 30);
  script_review("responses", {{{"hold", "never"}, {"json", kCompleted}}});
  auto reply = send(request_for({shot}, "responses", std::chrono::milliseconds(300)));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, kReviewRequestFailed);
  // The peer still holds the answer after the client has given up, so it is let go here.
  quorvil::testing::release_held_answers(m_peer, "never");
}

}  // namespace
}  // namespace quorvil::visual_commands
