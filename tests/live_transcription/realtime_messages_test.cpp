/*
 * Pins the exact text exchanged with the speech service and the token server: the query string,
 * the JSON messages and the sorting of token replies into errors or a grant. The functions are
 * called directly, without a connection, and their output is compared character by character, so a
 * changed order of query parameters or JSON keys fails here.
 */
#include "live_transcription/realtime_messages.h"

#include <gtest/gtest.h>

#include "live_transcription/live_asr_config.h"

namespace quorvil::live_transcription {
namespace {

// The fixed part of the query; a language and a token are appended after it.
constexpr const char* kQuery =
    "model_id=scribe_v2_realtime&audio_format=pcm_16000&include_timestamps=true&commit_strategy=vad&vad_silence_threshold_secs=1.5";

TEST(RealtimeUrl, QueryOrderAndEncoding) {
  // Spaces around the address are cut, and an empty language or an absent token adds no parameter
  // at all.
  EXPECT_EQ(build_realtime_url(" wss://h/v1/stt ", "scribe_v2_realtime", "", 16000, std::nullopt).value(),
            std::string("wss://h/v1/stt?") + kQuery);
  // The plus must become %2B, because a bare plus in a query can be read as a space.
  EXPECT_EQ(build_realtime_url("wss://h/v1/stt", "scribe_v2_realtime", "pt-BR", 16000, std::string("a+b")).value(),
            std::string("wss://h/v1/stt?") + kQuery + "&language_code=pt-BR&token=a%2Bb");
  // An address that already has a query is continued with & instead of a second question mark.
  EXPECT_EQ(build_realtime_url("wss://h/p?x=1", "scribe_v2_realtime", "", 16000, std::nullopt).value(),
            std::string("wss://h/p?x=1&") + kQuery);
  auto bad = build_realtime_url("not a url", "m", "", 16000, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, capture::AudioPipelineError::Kind::AsrTransport);
  EXPECT_TRUE(bad.error().detail.starts_with("bad realtime WS URL: "));
}

TEST(RealtimeMessages, CommitAndAudioAreExact) {
  EXPECT_EQ(commit_message(16000), R"({"audio_base_64":"","commit":true,"message_type":"input_audio_chunk","sample_rate":16000})");
  // Five bytes give eight base64 characters with one padding sign, since the last group holds only
  // two bytes.
  const std::uint8_t pcm[] = {0, 1, 2, 3, 4};
  EXPECT_EQ(audio_message(pcm, 16000),
            R"({"audio_base_64":"AAECAwQ=","commit":false,"message_type":"input_audio_chunk","sample_rate":16000})");
}

TEST(TokenReply, StatusesAndFields) {
  using Kind = capture::AudioPipelineError::Kind;
  struct Case {
    long status;
    const char* body;
    Kind kind;
    const char* detail;
  };
  // Status 402 means missing credit whatever the text, while 403 does so only with a quota text. A
  // 200 with an empty token is still a failure.
  const Case failures[] = {
      {402, R"({"error":"balance"})", Kind::AsrInsufficientCredit, "balance"},
      {403, R"({"error":"Insufficient quota"})", Kind::AsrInsufficientCredit, "Insufficient quota"},
      {403, R"({"error":"forbidden"})", Kind::AsrTransport, "temp token server error (403): forbidden"},
      {500, "{}", Kind::AsrTransport, "temp token server error (500): unknown"},
      {200, R"({"token":""})", Kind::AsrTransport, "temp token response missing token"},
  };
  for (const auto& c : failures) {
    auto reply = read_token_reply(c.status, c.body);
    ASSERT_FALSE(reply) << c.body;
    EXPECT_EQ(reply.error().kind, c.kind) << c.body;
    EXPECT_EQ(reply.error().detail, c.detail);
  }
  // A body that is no JSON is reported as a parse error even when the status is already a failure.
  auto html = read_token_reply(500, "<html>");
  ASSERT_FALSE(html);
  EXPECT_TRUE(html.error().detail.starts_with("temp token response parse: "));
  // A negative id counts as no reservation, yet the token is still accepted and its 30 seconds are
  // kept.
  auto negative = read_token_reply(200, R"({"token":"t","reservation_id":-4,"reserve_seconds":30})");
  ASSERT_TRUE(negative);
  EXPECT_FALSE(negative->reservation);
  EXPECT_EQ(negative->reserved_seconds, 30u);
  // Seconds that are not a whole number read as 0; they are not rounded and do not fail the reply.
  auto granted = read_token_reply(200, R"({"token":"t","reservation_id":12,"reserve_seconds":1.5})");
  ASSERT_TRUE(granted);
  EXPECT_EQ(granted->reservation, 12);
  EXPECT_EQ(granted->reserved_seconds, 0u);
}

TEST(TokenRequest, AddressAndKeyChecks) {
  EXPECT_EQ(token_request_address("https://s/"), "https://s/api/elevenlabs/token");
  EXPECT_EQ(token_request_address("https://s//"), "https://s/api/elevenlabs/token");
  EXPECT_EQ(token_request_body("scribe_v2_realtime"), R"({"model_name":"scribe_v2_realtime"})");
  // A line break would end the header that carries the key; a tab is let through.
  EXPECT_TRUE(key_has_control_character("abc\ndef"));
  EXPECT_FALSE(key_has_control_character("abc\tdef"));
  EXPECT_TRUE(is_quota_exhausted_error("x INSUFFICIENT_USER_QUOTA y"));
  EXPECT_TRUE(is_quota_exhausted_error("用户额度不足"));
  EXPECT_FALSE(is_quota_exhausted_error("forbidden"));
}

}  // namespace
}  // namespace quorvil::live_transcription
