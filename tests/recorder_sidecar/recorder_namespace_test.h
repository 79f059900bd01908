// A recording through the stand-in recorder in a loopback-only network namespace of the case's
// own (the recorder's port is fixed), with a Deepgram key in a key file of its own and nothing
// sent outside the namespace; the recording is stopped and drained after each case.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>

#include "core/runtime.h"
#include "recorder_sidecar/recorder_start.h"
#include "recorder_sidecar/recorder_state.h"
#include "settings/api_keys_config.h"
#include "support/fake_recorder.h"
#include "support/loopback_namespace.h"
#include "support/temp_dir.h"

namespace quorvil::recorder_sidecar {

class RecorderNamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::in_loopback_namespace()) return;
    auto catcher = testing::OutsideCatcher::start();
    ASSERT_TRUE(catcher) << catcher.error().message;
    m_catcher = std::move(*catcher);
    std::ofstream(m_dir / "api_keys.toml") << "[asr.deepgram]\napi_key = \"dg-key\"\n";
    settings::override_api_keys_toml_path(m_dir / "api_keys.toml");
    asr.provider = settings::AsrProvider::Deepgram;
  }
  void TearDown() override {
    if (!testing::in_loopback_namespace()) return;
    (void)core::Runtime::global().block_on(stop_and_drain_for_session(host::AppHandle{}, timings.batch),
                                           std::chrono::seconds(30));
    settings::override_api_keys_toml_path(std::nullopt);
    if (m_catcher) {
      EXPECT_TRUE(m_catcher->caught().empty()) << m_catcher->caught().front();
    }
  }
  void start() {
    auto started =
        core::Runtime::global().block_on(start_recording(host::AppHandle{}, asr, timings), std::chrono::seconds(60));
    ASSERT_TRUE(started && *started) << (started ? started->error().message : started.error().message);
  }
  template <typename Read>
  auto read_state(Read read) {
    auto manager = existing_audio_manager();
    std::lock_guard lock(manager->mutex);
    return read(manager->state);
  }

  testing::TempDir m_dir;
  testing::FakeRecorder recorder;
  settings::AsrTranscriptionSettings asr;
  StartTimings timings;
  std::unique_ptr<testing::OutsideCatcher> m_catcher;
};

}  // namespace quorvil::recorder_sidecar
