// What the desktop tests that record or finish a meeting in the chat window share: the
// program's folders inside the test's own, account 7 signed in with a relay token, the
// recording states over a session manager of the store, the key file's agent server relayed
// through the profile peer as the product server, and the windows as the program declares them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/audio_backend.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "sessions/session_manager.h"
#include "settings/api_keys_config.h"
#include "shell/shell.h"
#include "support/gtk_host.h"
#include "support/peer_process.h"
#include "support/profile_peer.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/store_fixture.h"
#include "support/summary_meeting.h"

namespace quorvil::recording {

class RecordingDesktopTest : public sessions::StoreTest {
 protected:
  // Call after `host` is set: the folders, the signed-in account with `token` in its secret
  // store, and the recording states with `audio`.
  void set_up_recording_desktop(std::shared_ptr<platform::audio::AudioBackend> audio,
                                const std::string& token = "relay-token");
  // The key file with the agent server on a free port, its jobs relayed through `model`; the
  // caller adds the speech keys and installs it.
  settings::ApiKeysConfig agent_keys() const;
  // A recording through the realtime speech service: the runtime configuration that uses it,
  // the fake service answering "hello world" (`realtime`), and the key file of `agent_keys()`
  // with the service's key and address, installed.
  void use_realtime_speech();
  // Stops the recording services and the agent server, and takes the key file and the
  // account back.
  void tear_down_recording_desktop();
  // The widget and the chat window opened and placed as `GtkHost::open_widget_and_chat` does,
  // and the widget's record button pressed.
  ::testing::AssertionResult record_from_widget();

  testing::GtkHost* host = nullptr;
  testing::ScopedEnv env;
  std::optional<testing::ScopedCwd> cwd;
  std::shared_ptr<sessions::SessionManager> manager;
  std::shared_ptr<platform::MemorySecretStore> secrets;
  testing::PeerProcess model = testing::start_profile_peer();
  std::optional<testing::PeerProcess> realtime;
};

}  // namespace quorvil::recording
