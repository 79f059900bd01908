// check_runtime against real peers: health routes tried in order, a silent sidecar given up
// on within the bound, the Qwen key from the environment only, and ffmpeg actually run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/net/http_client.h"
#include "settings/runtime_check.h"
#include "settings/settings_file.h"
#include "support/command_harness.h"
#include "support/peer_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::settings {
namespace {

using testing::PeerProcess;

// Builds the state from the defaults with only the capture source changed. The save hook reports
// success without writing, so no settings file is involved.
std::shared_ptr<SettingsState> settings_with(CaptureSource source) {
  Settings settings = default_settings();
  settings.capture_source = source;
  return std::make_shared<SettingsState>(settings, [](const Settings&) { return core::ok(); });
}

// Waits at most 30 seconds for the check. A failed check is recorded as a test failure and gives
// back a null value. The probes are taken by value, so a caller can change its own copy and run
// again.
core::Json run(RuntimeProbes probes, CaptureSource source = CaptureSource::Mix) {
  auto answer = core::Runtime::global().block_on(check_runtime_with(std::move(probes), settings_with(source)), std::chrono::seconds(30));
  EXPECT_TRUE(answer) << answer.error().message;
  return answer.value_or(core::Json());
}

// Starts a peer whose first route answers with global_status and whose second always answers 200.
// The first body says healthy even with a 404, so only the status can make that route fail. The
// script is written before the start because the peer gets its path as an argument.
core::Result<PeerProcess> health_peer(const testing::TempDir& dir, int global_status) {
  testing::write_file(dir / "script.json", core::Json{{"routes",
                                                      {{{"method", "GET"}, {"path", "/global/health"}, {"status", global_status}, {"json", {{"healthy", true}}}},
                                                       {{"method", "GET"}, {"path", "/health"}, {"status", 200}, {"body", "ok"}}}}}
                                               .dump());
  return PeerProcess::start("http_peer.py", {"--script", (dir / "script.json").string()});
}

// Reads back the peer's own request log and counts exact matches of the path. Any failure to fetch
// the log gives -1, so an expected count of 0 cannot be met by a broken request.
int requests_to(const PeerProcess& peer, std::string_view path) {
  auto client = core::net::HttpClient::build();
  if (!client) return -1;
  core::net::HttpRequest request;
  request.url = peer.url("/__peer/requests");
  auto response = core::Runtime::global().block_on((*client)->send(std::move(request)), std::chrono::seconds(10));
  if (!response || !*response) return -1;
  int count = 0;
  for (const auto& entry : nlohmann::json::parse((*response)->body))
    if (entry.at("path") == path) ++count;
  return count;
}

TEST(RuntimeCheckTest, SecondHealthRouteCountsAndTheFirstSuccessEndsTheProbing) {
  testing::TempDir dir;
  // A key of blanks only must count as not configured, which is the false expected below.
  testing::ScopedEnv env("QWEN_API_KEY", "  ");
  auto peer = health_peer(dir, 404);
  ASSERT_TRUE(peer) << peer.error().message;
  RuntimeProbes probes;
  // The extra slashes must be gone from both the reported address and the requests: the answer is
  // compared with url(""), and the peer knows only "/health" and "/global/health".
  probes.opencode_base_url = peer->url("///");
  const core::Json answer = run(probes, CaptureSource::Mix);
  EXPECT_EQ(answer.dump(), core::Json({{"opencodeUrl", peer->url("")},
                                       {"opencodeReachable", true},
                                       {"qwenKeyConfigured", false},
                                       {"captureSource", "mix"},
                                       {"ffmpegAvailable", false}})
                               .dump());
  // The first route gave 404, so exactly one request must have gone on to the second.
  EXPECT_EQ(requests_to(*peer, "/health"), 1);

  testing::TempDir dir2;
  // Now the first route succeeds. Both routes would answer 200, so only the request counts below
  // can show that probing stopped after the first.
  auto healthy = health_peer(dir2, 200);
  ASSERT_TRUE(healthy) << healthy.error().message;
  probes.opencode_base_url = healthy->url("");
  EXPECT_TRUE(run(probes)["opencodeReachable"].get<bool>());
  EXPECT_EQ(requests_to(*healthy, "/global/health"), 1);
  EXPECT_EQ(requests_to(*healthy, "/health"), 0);
}

TEST(RuntimeCheckTest, SilentSidecarIsGivenUpWithinTheBound) {
  auto peer = PeerProcess::start("raw_peer.py", {"--silent"});
  ASSERT_TRUE(peer) << peer.error().message;
  RuntimeProbes probes;
  probes.opencode_base_url = peer->url("");
  // The bound is cut to 300 ms to keep the test short. The 5 seconds allowed below are over
  // sixteen times that, which leaves room for a slow machine while still catching a probe that
  // waits without limit.
  probes.probe_timeout = std::chrono::milliseconds(300);
  const auto started = std::chrono::steady_clock::now();
  const core::Json answer = run(probes, CaptureSource::Microphone);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_FALSE(answer["opencodeReachable"].get<bool>());
  EXPECT_EQ(answer["captureSource"], "microphone");
  // A sidecar that never answers does not shorten the answer: all five fields are still there.
  EXPECT_EQ(answer.size(), 5u);
}

TEST(RuntimeCheckTest, FfmpegMustRun) {
  testing::TempDir dir;
  RuntimeProbes probes;
  probes.opencode_base_url = "http://127.0.0.1:1";
  probes.resolve_ffmpeg = [] { return core::find_program("ffmpeg"); };
  // The expected value comes from the same search as the probe, so the test holds on machines with
  // and without ffmpeg.
  EXPECT_EQ(run(probes)["ffmpegAvailable"].get<bool>(), core::find_program("ffmpeg").has_value());
  testing::write_file(dir / "ffmpeg", "#!/bin/sh\nexit 3\n");
  std::filesystem::permissions(dir / "ffmpeg", std::filesystem::perms::owner_all);
  probes.resolve_ffmpeg = [&] { return std::optional(dir / "ffmpeg"); };
  EXPECT_FALSE(run(probes)["ffmpegAvailable"].get<bool>());
}

TEST(RuntimeCheckTest, QwenKeyComesFromTheEnvironmentOnly) {
  RuntimeProbes probes;
  probes.opencode_base_url = "http://127.0.0.1:1";
  {
    // Blanks around a real key do not make it count as missing. The inner block ends this override
    // before the next one removes the variable.
    testing::ScopedEnv env("QWEN_API_KEY", " sk-qwen ");
    EXPECT_TRUE(run(probes)["qwenKeyConfigured"].get<bool>());
  }
  testing::ScopedEnv env("QWEN_API_KEY", std::nullopt);
  EXPECT_FALSE(run(probes)["qwenKeyConfigured"].get<bool>());
}

TEST(RuntimeCheckTest, CommandAnswersWithTheDefaultAddress) {
  testing::CommandHarness harness;
  // The settings must be registered before the command is called, since the capture source in its
  // answer comes from them.
  harness.states().manage(settings_with(CaptureSource::System));
  auto answer = harness.call("check_runtime");
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_TRUE(answer->ok) << answer->error_text();
  // No probes can be passed through the command, so this is the built-in address. Reachability is
  // not checked, because it depends on what listens on that port on the machine.
  EXPECT_EQ(answer->value["opencodeUrl"], "http://127.0.0.1:4096");
  EXPECT_EQ(answer->value["captureSource"], "system");
}

}  // namespace
}  // namespace quorvil::settings
