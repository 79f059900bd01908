// Speech from a WAV file through the whole live path: the fake audio source, the capture
// pipeline, the realtime client over a real websocket to the fake speech service, and the
// lines back to the pages as "transcript:line".
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "capture/audio_pipeline.h"
#include "capture/dsp.h"
#include "capture/source_capture.h"
#include "core/net/http_client.h"
#include "core/process.h"
#include "live_transcription/live_transcript_consumer.h"
#include "live_transcription/realtime_link.h"
#include "live_transcription/realtime_network.h"
#include "platform/audio/fake/fake_audio_backend.h"
#include "platform/audio/fake/wav_file.h"
#include "shell/headless/headless_shell.h"
#include "storage/account_scope.h"
#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"

namespace quorvil::live_transcription {
namespace {

using namespace std::chrono_literals;
namespace fake = platform::audio::fake;

std::vector<float> pcm16_to_float(const std::string& bytes) {
  std::vector<float> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto lo = static_cast<std::uint8_t>(bytes[2 * i]);
    auto hi = static_cast<std::uint8_t>(bytes[2 * i + 1]);
    out[i] = static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)))) / 32768.0f;
  }
  return out;
}

// Linear interpolation to `rate`, done here independently of the pipeline.
std::vector<float> resample(const std::vector<float>& in, std::uint32_t from, std::uint32_t to) {
  std::vector<float> out;
  const double step = static_cast<double>(from) / to;
  for (double pos = 0; pos + 1 < static_cast<double>(in.size()); pos += step) {
    const auto i = static_cast<std::size_t>(pos);
    const double f = pos - static_cast<double>(i);
    out.push_back(static_cast<float>(in[i] * (1 - f) + in[i + 1] * f));
  }
  return out;
}

// Pearson correlation of `a` against `b` shifted by `lag` samples, over their overlap.
double correlation_at(const std::vector<float>& a, const std::vector<float>& b, std::size_t lag) {
  if (lag >= b.size()) return 0;
  const std::size_t n = std::min(a.size(), b.size() - lag);
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = a[i], y = b[i + lag];
    sa += x;
    sb += y;
    saa += x * x;
    sbb += y * y;
    sab += x * y;
  }
  const double cov = sab - sa * sb / n;
  return cov / std::sqrt((saa - sa * sa / n) * (sbb - sb * sb / n));
}

// The captured audio may miss a little of the file's start (before the first block was
// paired) or its end: the best match near either alignment.
double best_correlation(const std::vector<float>& captured, const std::vector<float>& input) {
  const std::size_t missing = input.size() > captured.size() ? input.size() - captured.size() : 0;
  double best = -1;
  for (std::size_t lag = 0; lag <= 200; ++lag) best = std::max(best, correlation_at(captured, input, lag));
  for (std::size_t lag = missing > 200 ? missing - 200 : 0; lag <= missing + 200; ++lag)
    best = std::max(best, correlation_at(captured, input, lag));
  return best;
}

// The live path from a fake microphone to the fake speech service and back: the pipeline
// keeping its audio, the consumer, and every "transcript:line" the pages are sent.
class LivePath {
 public:
  ~LivePath() {
    if (m_running) (void)core::Runtime::global().block_on(capture::shutdown_audio_pipeline(*m_handle), 60s);
    storage::set_active_account_scope(std::nullopt);
  }

  void start(const fake::FakeDevice& mic, const testing::PeerProcess& peer) {
    m_audio->microphone().set_device(mic);
    capture::CaptureServices services;
    services.audio = m_audio;
    auto config = capture::default_audio_pipeline_config();
    // The mode that also keeps the captured audio, to compare against.
    config.mode = capture::AsrMode::RealtimeBatch;
    config.capture_source = capture::CaptureSource::Microphone;
    config.observe_meeting_speakers = false;
    config.live_transcription = std::make_shared<RealtimeLink>(
        make_realtime_connector(
            DirectKeyConfig{"test-key", peer.url("/v1/speech-to-text/realtime", "ws"), "scribe_v2_realtime"}, "en", 16000),
        16000);

    m_shell.set_event_observer([this](const shell::EmittedEvent& e) {
      if (e.event != kTranscriptLineEvent) return;
      std::lock_guard lock(m_mutex);
      m_lines.push_back(e.payload);
    });
    storage::set_active_account_scope(7);
    auto registry = std::make_shared<CaptureTranscriptRegistry>();
    CaptureRunContext context;
    context.identity = {7, "2026-03-01_100000", 1, "run-1"};
    registry->replace_current_capture(context);

    auto started = core::Runtime::global().block_on(capture::start_audio_pipeline(config, services), 60s);
    ASSERT_TRUE(started && *started);
    m_handle = std::move(**started);
    m_running = true;
    ASSERT_TRUE(m_handle->live_transcripts);
    m_handle->live_lines = std::make_shared<LiveTranscriptLines>();
    ConsumerServices consumer_services{host::AppHandle{&m_shell, nullptr}, nullptr, registry, nullptr, {}};
    LiveTranscriptConsumer consumer(consumer_services, m_handle->live_lines, context, context.identity.session_id);
    auto open_gate = []() -> core::Task<bool> { co_return true; };
    m_handle->consumer = core::JoinHandle<void>::spawn(
        run_live_transcript_consumer(open_gate(), std::move(consumer), m_handle->live_transcripts));
  }

  capture::AudioPipelineHandle& handle() { return *m_handle; }

  void shutdown() {
    m_running = false;
    ASSERT_TRUE(core::Runtime::global().block_on(capture::shutdown_audio_pipeline(*m_handle), 60s));
  }

  std::vector<nlohmann::json> lines() {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }

 private:
  std::shared_ptr<fake::FakeAudioBackend> m_audio = std::make_shared<fake::FakeAudioBackend>();
  shell::HeadlessShell m_shell;
  std::mutex m_mutex;
  std::vector<nlohmann::json> m_lines;
  std::unique_ptr<capture::AudioPipelineHandle> m_handle;
  bool m_running = false;
};

TEST(LiveCaptureEndToEnd, SpokenWavReachesTheServiceAsPcmAndComesBackAsLines) {
  testing::TempDir dir;
  const auto wav = dir.path() / "speech.wav";
  auto spoken = testing::speak_into_wav(wav, "Good morning everyone. Let us review the budget for the next quarter.");
  ASSERT_TRUE(spoken) << spoken.error().message;
  auto speech = fake::read_wav_file(wav);
  ASSERT_TRUE(speech) << speech.error().message;
  ASSERT_EQ(speech->channels, 1u);

  const nlohmann::json script = {
      {"after_audio",
       {{{"bytes", 16000},
         {"frames",
          {{{"message_type", "partial_transcript"}, {"text", "good morning"}},
           {{"message_type", "committed_transcript_with_timestamps"},
            {"text", "Good morning everyone."},
            {"words", {{{"text", "Good"}, {"start", 0.1}, {"end", 0.3}}, {{"text", "morning"}, {"start", 0.3}, {"end", 0.7}}}}}}}}}}};
  std::ofstream(dir.path() / "script.json") << script.dump();
  auto peer = testing::PeerProcess::start("realtime_stt_peer.py", {"--script", (dir.path() / "script.json").string()});
  ASSERT_TRUE(peer) << peer.error().message;

  fake::FakeDevice mic;
  mic.id = 1;
  mic.name = "Speech";
  mic.format = {speech->sample_rate, 1, platform::audio::SampleFormat::I16};
  mic.block_frames = speech->sample_rate / 100;
  mic.signal = *fake::FakeSignal::wav(wav);
  LivePath path;
  ASSERT_NO_FATAL_FAILURE(path.start(mic, *peer));
  auto& handle = path.handle();
  // The whole utterance is captured once most of it is in and the kept audio has stopped
  // growing (the source ends with the file).
  const std::size_t expected_bytes = speech->samples.size() * 16000 / speech->sample_rate * 2;
  auto kept_bytes = [&] { return handle.kept_pcm->size(); };
  ASSERT_TRUE(testing::wait_until([&] { return kept_bytes() * 10 >= expected_bytes * 8; }, 60s))
      << kept_bytes() << " of " << expected_bytes;
  std::size_t last_size = 0;
  auto last_change = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing::wait_until(
      [&] {
        const auto size = kept_bytes();
        const auto now = std::chrono::steady_clock::now();
        if (size != last_size) {
          last_size = size;
          last_change = now;
        }
        return now - last_change > 800ms;
      },
      60s));
  ASSERT_NO_FATAL_FAILURE(path.shutdown());

  // Byte for byte what the pipeline made of the speech at 16 kHz...
  const auto kept_pcm = handle.kept_pcm->read_all().value();
  const std::string kept(kept_pcm.begin(), kept_pcm.end());
  const std::string received = testing::fetch_text(peer->url("/__peer/audio/0"));
  EXPECT_EQ(received.size(), kept.size());
  EXPECT_TRUE(received == kept) << "the service received other audio than the pipeline captured";
  // ...which is the spoken input at 16 kHz after the microphone's 80 Hz high-pass (compared by
  // shape: the resampling here is not the pipeline's, block for block, and a loaded machine
  // may lose a block; unrelated audio scores near 0).
  auto reference = resample(speech->samples, speech->sample_rate, 16000);
  capture::HighPassFilter filter;
  filter.design(80.0f, 16000);
  filter.process(reference);
  EXPECT_GT(best_correlation(pcm16_to_float(received), reference), 0.9);

  // The scripted partial and final come back with one seq.
  const auto lines = path.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0]["text"], "good morning");
  EXPECT_EQ(lines[0]["isFinal"], false);
  EXPECT_EQ(lines[1]["text"], "Good morning everyone.");
  EXPECT_EQ(lines[1]["isFinal"], true);
  EXPECT_EQ(lines[1]["seq"], lines[0]["seq"]);
  EXPECT_EQ(lines[1]["sessionId"], "2026-03-01_100000");
}

// The service's own cadence: a fast speaker's fifty words in a second and a half, each about
// 20 ms long, across chunk borders. Delivered in real time, or faster, as a loaded machine
// catches up on its backlog, so that the chunks' capture times crowd together: every word of
// the line keeps its times, and none ends before it starts.
TEST(LiveCaptureEndToEnd, EveryWordOfAFastLineAcrossChunkBordersIsKept) {
  constexpr std::size_t kWords = 50;
  nlohmann::json words = nlohmann::json::array();
  std::string text;
  for (std::size_t i = 0; i < kWords; ++i) {
    // The first word holds the border at 1 s, the ninth the one at 1.25 s.
    const double start = 0.995 + 0.03 * static_cast<double>(i);
    if (i > 0) {
      words.push_back({{"text", " "}, {"start", words.back()["end"]}, {"end", start}, {"type", "spacing"}});
      text += ' ';
    }
    const std::string word = "w" + std::to_string(i);
    words.push_back({{"text", word}, {"start", start}, {"end", start + 0.02}, {"type", "word"}});
    text += word;
  }
  const nlohmann::json script = {
      {"after_audio",
       {{{"bytes", 80000},
         {"frames", {{{"message_type", "committed_transcript_with_timestamps"}, {"text", text}, {"words", words}}}}}}}};

  // Long enough that the words lie in it however much of its start a loaded machine misses.
  std::vector<float> tone(12 * 16000);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.25f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000));

  for (const double speed : {1.0, 4.0}) {
    SCOPED_TRACE("speed " + std::to_string(speed));
    testing::TempDir dir;
    std::ofstream(dir.path() / "script.json") << script.dump();
    auto peer = testing::PeerProcess::start("realtime_stt_peer.py", {"--script", (dir.path() / "script.json").string()});
    ASSERT_TRUE(peer) << peer.error().message;
    fake::FakeDevice mic;
    mic.format = {16000, 1, platform::audio::SampleFormat::F32};
    mic.block_frames = 1600;
    mic.speed = speed;
    mic.signal = fake::FakeSignal::samples(tone);
    LivePath path;
    ASSERT_NO_FATAL_FAILURE(path.start(mic, *peer));

    auto final_line = [&]() -> std::optional<nlohmann::json> {
      for (const auto& line : path.lines())
        if (line.value("isFinal", false)) return line;
      return std::nullopt;
    };
    ASSERT_TRUE(testing::wait_until([&] { return final_line().has_value(); }, 60s));
    const auto line = *final_line();
    EXPECT_EQ(line["text"], text);
    ASSERT_TRUE(line.contains("speechWords")) << line.dump();
    const auto& kept = line["speechWords"];
    std::vector<std::string> texts;
    for (const auto& word : kept) {
      EXPECT_LE(word["startMs"].get<std::uint64_t>(), word["endMs"].get<std::uint64_t>()) << word.dump();
      if (word["text"] != " ") texts.push_back(word["text"]);
    }
    ASSERT_EQ(texts.size(), kWords) << line.dump();
    for (std::size_t i = 0; i < kWords; ++i) EXPECT_EQ(texts[i], "w" + std::to_string(i));
    ASSERT_NO_FATAL_FAILURE(path.shutdown());
  }
}

}  // namespace
}  // namespace quorvil::live_transcription
