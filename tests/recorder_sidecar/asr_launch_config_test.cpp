// The recorder's speech launch configuration from the speech settings and the key file.
#include <gtest/gtest.h>

#include "recorder_sidecar/asr_launch_config.h"
#include "core/text.h"
#include "recorder_sidecar/elevenlabs_token.h"
#include "support/product_peer.h"

namespace quorvil::recorder_sidecar {
namespace {

using settings::AsrProvider;
using settings::AsrTier;
using settings::CloudSttMode;

struct Case {
  const char* name;
  AsrProvider provider;
  AsrTier tier;
  CloudSttMode mode;
  bool use_server;
  const char* key_file;
  // The arguments as "flag=value" joined by " ", or the error text.
  const char* expected;
  const char* engine = "";
  CloudSttMode final_mode = CloudSttMode::RealtimeBatch;
};

std::string joined(const std::vector<LaunchArg>& args) {
  std::string out;
  for (const auto& arg : args) out += (out.empty() ? "" : " ") + arg.flag + "=" + arg.value;
  return out;
}

class LaunchConfigTable : public ::testing::TestWithParam<Case> {};

TEST_P(LaunchConfigTable, GivesTheArgumentsOrTheText) {
  const Case& c = GetParam();
  auto doc = core::TomlDocument::parse(c.key_file);
  ASSERT_TRUE(doc) << doc.error().message;
  settings::AsrTranscriptionSettings s;
  s.provider = c.provider;
  s.tier = c.tier;
  s.cloud_stt_mode = c.mode;
  s.audio_chunk_duration = 2.5;
  s.primary_language = settings::AsrLanguage::ZhHk;
  auto config = build_asr_launch_config(s, *doc, c.use_server);
  if (!config) {
    EXPECT_EQ(config.error().message, c.expected);
    return;
  }
  EXPECT_EQ(joined(config->args), c.expected);
  EXPECT_EQ(config->engine_name, c.engine);
  EXPECT_EQ(config->cloud_stt_mode, c.final_mode);
  EXPECT_EQ(config->realtime, c.final_mode != CloudSttMode::Batch);
  EXPECT_EQ(config->audio_chunk_duration, 2.5);
  EXPECT_EQ(config->language, settings::AsrLanguage::ZhHk);
}

constexpr auto Q = AsrTier::Quality;
constexpr auto C = AsrTier::Cost;
constexpr auto RB = CloudSttMode::RealtimeBatch;
constexpr auto R = CloudSttMode::Realtime;
constexpr auto B = CloudSttMode::Batch;

INSTANTIATE_TEST_SUITE_P(
    Providers, LaunchConfigTable,
    ::testing::Values(
        Case{"BlankDeepgramKeyFallsBackToOpencode", AsrProvider::Deepgram, Q, RB, false,
             "[asr.deepgram]\napi_key = \"   \"\n[opencode]\ndeepgram = \"dg\"\n",
             "--deepgram-api-key=dg --deepgram-model=nova-3 --deepgram-diarize=false", "deepgram", RB},
        Case{"DeepgramCostAndStringDiarize", AsrProvider::Deepgram, C, R, false,
             "[asr.deepgram]\napi_key = \"k\"\ndiarize = \"true\"\n",
             "--deepgram-api-key=k --deepgram-model=nova-2 --deepgram-diarize=false", "deepgram", R},
        Case{"DeepgramTopLevelTable", AsrProvider::Deepgram, Q, B, false, "[deepgram]\napi_key = \"top\"\n",
             "--deepgram-api-key=top --deepgram-model=nova-3 --deepgram-diarize=false", "deepgram", B},
        Case{"NoDeepgramKey", AsrProvider::Deepgram, Q, RB, false, "",
             "Deepgram API key not found. Set [asr.deepgram].api_key or [opencode].deepgram in api_keys.toml"},
        Case{"OpenaiCostKeyInFourO", AsrProvider::Openai, C, RB, false, "[asr.openai_gpt_4o_transcribe]\napi_key = \"o\"\n",
             "--openai-api-key=o --openai-realtime-model=gpt-4o-mini-transcribe", "openai-gpt-4o-mini-transcribe", RB},
        Case{"OpenaiOptionalsInOrder", AsrProvider::Openai, Q, RB, false,
             "[asr.openai]\napi_key = \"o\"\nprompt = \"p\"\nlanguage = \"en\"\n",
             "--openai-api-key=o --openai-realtime-model=gpt-4o-transcribe --openai-language=en --openai-prompt=p",
             "openai-gpt-4o-transcribe", RB},
        Case{"BlankVolcengineKey", AsrProvider::Volcengine, Q, RB, false, "[asr.volcengine]\napi_key = \" \"\n",
             "Volcengine API key not found. Set [asr.volcengine].api_key in api_keys.toml"},
        Case{"VolcengineCostWithoutCluster", AsrProvider::Volcengine, C, RB, false,
             "[asr.volcengine]\napi_key = \"v\"\napp_id = \"a\"\n",
             "Volcengine cluster not found. Set [asr.volcengine].cluster for non-bigmodel mode in api_keys.toml"},
        Case{"VolcengineBigmodelUrlInCapitals", AsrProvider::Volcengine, C, RB, false,
             "[asr.volcengine]\napi_key = \"v\"\napp_id = \"a\"\nws_url = \"wss://h/API/BigModel\"\n",
             "--volcengine-api-key=v --volcengine-app-id=a "
             "--volcengine-workflow=audio_in,resample,partition,vad,fe,decode,nlu_punctuate "
             "--volcengine-ws-url=wss://h/API/BigModel",
             "volcengine", RB},
        Case{"AlicloudQwenInCapitals", AsrProvider::Alicloud, Q, RB, false,
             "[asr.alicloud]\napi_key = \"a\"\nmodel = \"QWEN3-ASR-REALTIME\"\n",
             "--alicloud-api-key=a --alicloud-model=QWEN3-ASR-REALTIME "
             "--alicloud-ws-url=wss://dashscope.aliyuncs.com/api-ws/v1/realtime?model=QWEN3-ASR-REALTIME",
             "alicloud", RB},
        Case{"AlicloudParaformer", AsrProvider::Alicloud, C, RB, false, "[asr.alicloud]\napi_key = \"a\"\n",
             "--alicloud-api-key=a --alicloud-model=paraformer-realtime-v2 "
             "--alicloud-ws-url=wss://dashscope.aliyuncs.com/api-ws/v1/inference",
             "alicloud", RB},
        Case{"SpeechmaticsIntegerDelayStringPartials", AsrProvider::SpeechmaticsRealtime, Q, RB, false,
             "[asr.speechmatics_realtime]\napi_key = \"s\"\nmax_delay = 2\nenable_partials = \"false\"\n",
             "--speechmatics-api-key=s --speechmatics-operating-point=enhanced --speechmatics-enable-partials=true "
             "--speechmatics-max-delay=2",
             "speechmatics-realtime", RB},
        Case{"ElevenlabsAuthInAnyCase", AsrProvider::Elevenlabs, Q, RB, false,
             "[asr.elevenlabs]\nauth = \"  Temp_Token \"\n",
             "ElevenLabs temp token: set [asr.elevenlabs].server_base_url (velterand-server URL)"},
        Case{"ElevenlabsInvalidAuth", AsrProvider::Elevenlabs, Q, RB, false, "[asr.elevenlabs]\nauth = \" OAuth \"\n",
             "Invalid [asr.elevenlabs].auth 'oauth'. Use 'api_key' or 'temp_token'."},
        Case{"ElevenlabsServerBatch", AsrProvider::Elevenlabs, Q, B, true, "[asr.elevenlabs]\napi_key = \"e\"\n",
             "ElevenLabs auth=temp_token uses a single-use token; it cannot authenticate cloud batch STT. Set "
             "[asr].cloud_stt_mode to \"realtime\"."},
        Case{"ElevenlabsServerRealtimeBatch", AsrProvider::Elevenlabs, Q, RB, true, "[asr.elevenlabs]\napi_key = \"e\"\n",
             "--elevenlabs-api-key=e", "elevenlabs", R},
        Case{"ElevenlabsPerStreamDropsQuery", AsrProvider::Elevenlabs, Q, RB, false,
             "[asr.elevenlabs]\nauth = \"temp_token\"\nfetch_temp_token_per_stream = true\nserver_base_url = \"https://s//\"\n"
             "user_token = \"u\"\nws_url = \"wss://e/v1/rt?a=1&token=x\"\n",
             "--elevenlabs-ws-url=wss://e/v1/rt --elevenlabs-api-key=velterand-per-stream-token", "elevenlabs", R},
        Case{"ElevenlabsNoKey", AsrProvider::Elevenlabs, Q, RB, false, "",
             "ElevenLabs API key not found. Set [asr.elevenlabs].api_key or auth = \"temp_token\" with server_base_url and "
             "user_token"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(LaunchConfig, PerStreamModeHandsTheTokenRequestToTheRecorder) {
  auto doc = core::TomlDocument::parse(
      "[asr.elevenlabs]\nuse_temp_token = true\nfetch_temp_token_per_stream = true\nserver_base_url = \"https://s/\"\n"
      "user_token = \"u-1\"\nmodel = \"m\"\n");
  ASSERT_TRUE(doc);
  settings::AsrTranscriptionSettings s;
  s.provider = AsrProvider::Elevenlabs;
  auto config = build_asr_launch_config(s, *doc, false);
  ASSERT_TRUE(config) << config.error().message;
  ASSERT_TRUE(config->per_stream_token);
  EXPECT_EQ(*config->per_stream_token, (PerStreamToken{"https://s/api/elevenlabs/token", "u-1", "m"}));
  EXPECT_EQ(joined(config->args), "--elevenlabs-ws-url=" + std::string(kElevenlabsRealtimeUrl) +
                                      " --elevenlabs-api-key=velterand-per-stream-token --elevenlabs-model=m");
}

TEST(LaunchConfig, TokenAddressesAndQueries) {
  EXPECT_EQ(token_endpoint("https://s///"), token_endpoint("https://s"));
  auto with = append_token_query(" wss://e/v1/rt?a=1 ", "t k/+");
  ASSERT_TRUE(with);
  EXPECT_EQ(*with, "wss://e/v1/rt?a=1&token=t+k%2F%2B");
  EXPECT_TRUE(has_token_query(*with));
  EXPECT_FALSE(has_token_query("wss://e/v1/rt?tokens=1"));
  EXPECT_EQ(append_token_query("not a url", "t").error().message.rfind(
                "Invalid ElevenLabs WebSocket base URL (single-use token): ", 0),
            0u);
  EXPECT_EQ(per_stream_ws_base("nope").error().message.rfind("Invalid ElevenLabs WebSocket URL (per-stream temp token): ", 0),
            0u);
}

}  // namespace
}  // namespace quorvil::recorder_sidecar

namespace quorvil::recorder_sidecar {
namespace {

// The single-use token comes from the product server: the user token only in the body.
TEST(SingleUseToken, AsksTheProductServerAndReadsItsAnswer) {
  auto server = testing::ProductServer::start();
  ASSERT_TRUE(server) << server.error().message;
  struct Answer {
    int status;
    const char* body;
    const char* expected;  // the token, or the error text
    bool ok;
  };
  const Answer answers[] = {
      {401, R"({"error": "invalid user token"})", "ElevenLabs temp token server error (401 Unauthorized): invalid user token", false},
      {500, R"({"error": 7})", "ElevenLabs temp token server error (500 Internal Server Error): unknown", false},
      {200, R"({"success": true, "token": ""})", "ElevenLabs temp token: empty or missing token in response", false},
      {200, R"({"success": false, "error": "quota"})", "quota", false},
      {200, "not json", "ElevenLabs temp token response: body is not JSON", false},
      {200, R"({"success": true, "token": "sut-1"})", "sut-1", true},
  };
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.body);
    server->configure({{"routes", {{"POST /api/elevenlabs/token", {{"status", answer.status}, {"body", answer.body}}}}}});
    auto token = fetch_elevenlabs_single_use_token(server->base_url() + "//", "user-token-1", "scribe_v2_realtime");
    if (answer.ok) {
      ASSERT_TRUE(token) << token.error().message;
      EXPECT_EQ(*token, answer.expected);
    } else {
      ASSERT_FALSE(token);
      EXPECT_EQ(token.error().message, answer.expected);
    }
  }
  auto requests = server->requests();
  ASSERT_EQ(requests.size(), std::size(answers));
  const core::Json& first = requests.front();
  EXPECT_EQ(first["path"], "/api/elevenlabs/token");
  EXPECT_EQ(core::Json::parse(first["body"]["text"].get<std::string>()),
            core::Json::parse(R"({"token": "user-token-1", "model_name": "scribe_v2_realtime"})"));
  for (const auto& header : first["headers"]) EXPECT_NE(core::to_lower_ascii(header[0].get<std::string>()), "authorization");
}

}  // namespace
}  // namespace quorvil::recorder_sidecar
