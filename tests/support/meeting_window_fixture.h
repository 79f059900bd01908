// The chat window under a private X server, over a meeting store of the test's own: the
// session manager the window's commands use, the page probes, a ready meeting of two
// speakers with its summary, and the batch speech service pointed at a fake peer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/auth_state.h"
#include "account/token_store.h"
#include "batch_transcription/batch_transcription.h"
#include "sessions/session_manager.h"
#include "settings/api_keys_config.h"
#include "settings/product_server_override.h"
#include "settings/settings_state.h"
#include "speaker_evidence/speaker_state.h"
#include "summary/summary_publication.h"
#include "support/batch_stt_peer.h"
#include "support/gtk_host.h"
#include "support/meeting_fixture.h"
#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/profile_peer.h"
#include "support/temp_dir.h"

namespace quorvil::sessions {

class MeetingWindowTest : public MeetingStoreTest {
 protected:
  void SetUp() override {
    host = testing::GtkHost::get();
    if (!host) GTEST_SKIP();
    manager = std::make_shared<SessionManager>(root());
    auto managed = host->states().try_manage(std::make_shared<SessionManagerState>(SessionManagerState{manager}));
    ASSERT_TRUE(managed) << managed.error().message;
  }
  void TearDown() override {
    if (!m_peer) return;
    settings::install_self_check_api_keys(std::nullopt);
    if (auto config = host->states().try_state<settings::ConfigWrapper>()) {
      std::lock_guard lock(config->mutex());
      config->locked_config().asr_transcription = m_asr;
    }
  }

  // A ready meeting with Ada's line "p1" at 1 s and Grace's "p2" at 9 s, and its summary.
  void make_summarised_meeting(const std::string& id, const std::string& created_at, const std::string& first_text,
                               const std::string& summary, const std::vector<summary::SummaryCitationItem>& cited = {}) {
    make_meeting(id, storage::SessionState::Ready, true, created_at);
    auto first = line("p1", first_text, std::string("Ada"));
    first.timestamp = 1'000;
    auto second = line("p2", "Release on Friday.", std::string("Grace"));
    second.timestamp = 9'000;
    write(data(id) / "transcript.json", *storage::serialize_transcript_lines_pretty({first, second}));
    auto made = speaker_evidence::with_consistent_speaker_state(root(), id, [&](const speaker_evidence::SpeakerState& state, const storage::StorageRoot& pinned) {
      return summary::create_summary_document(pinned, id, summary, cited, state.names, state.lines);
    });
    ASSERT_TRUE(made) << made.error().message();
  }

  // The meeting summary job (or the jobs named) of the agent server the program starts goes
  // to `model` as the product server's relay, signed in with a relay token (the caller stops
  // the server and removes the key file's record at its end).
  void use_relay_model(const testing::PeerProcess& model, const std::vector<std::string>& jobs = {"meeting_summary"}) {
    core::Json profiles = core::Json::object();
    for (const auto& job : jobs) profiles[job] = testing::relay_profile_json();
    const core::Json document = testing::profile_document_json(profiles);
    testing::script_peer(model, {{"/api/model-job-profiles", {{{"json", document}}}}});
    auto keys = settings::default_app_config();
    keys.opencode.base_url.clear();
    keys.opencode.port = testing::free_tcp_port();
    keys.opencode.use_velterand_server = true;
    keys.opencode.server_base_url = model.url("");
    keys.opencode.user_token = "relay-token";
    settings::install_self_check_api_keys(keys);
    ASSERT_TRUE(host->states().state<account::AuthState>().token_store->save("relay-token"));
  }

  // The whole-meeting transcription goes to a fake batch service with the user's own key
  // (not the product server), answering `responses` in turn, without waits between tries;
  // `adjust` changes the rest of the key file's record.
  void use_batch_peer(const core::Json& responses,
                      const std::function<void(settings::ApiKeysConfig&)>& adjust = {}) {
    std::filesystem::create_directories(m_files.path() / "peer");
    auto peer = testing::BatchSttPeer::start(m_files.path() / "peer", responses);
    ASSERT_TRUE(peer) << peer.error().message;
    m_peer.emplace(std::move(*peer));
    auto keys = settings::default_app_config();
    keys.asr.elevenlabs.api_key = "test-key";
    keys.asr.elevenlabs.batch_url = m_peer->url();
    if (adjust) adjust(keys);
    settings::install_self_check_api_keys(keys);
    if (auto config = host->states().try_state<settings::ConfigWrapper>()) {
      std::lock_guard lock(config->mutex());
      m_asr = config->locked_config().asr_transcription;
      config->locked_config().asr_transcription.use_velterand_server = false;
    }
    (void)host->states().try_manage(std::make_shared<batch_transcription::BatchTranscriptionState>(
        batch_transcription::BatchTranscriptionState{std::chrono::milliseconds(0)}));
  }

  ::testing::AssertionResult shows(const std::string& script, const core::Json& expected) {
    return host->shows("chatbot", script, expected);
  }
  void click(const std::string& selector) { ASSERT_TRUE(host->click("chatbot", selector)); }
  // Sets a React field (input or select) the way the user's edit reaches it.
  void set_field(const std::string& selector, const std::string& value) {
    auto set = host->eval("chatbot", "const f = document.querySelector(" + core::Json(selector).dump() +
                                         "); const set = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(f), "
                                         "'value').set; set.call(f, " +
                                         core::Json(value).dump() +
                                         "); f.dispatchEvent(new Event(f.tagName === 'SELECT' ? 'change' : 'input', "
                                         "{bubbles: true})); return true;");
    ASSERT_TRUE(set) << set.error().message;
  }
  void submit(const std::string& selector) {
    ASSERT_TRUE(host->eval("chatbot", "document.querySelector(" + core::Json(selector).dump() +
                                          ").requestSubmit(); return true;"));
  }

  testing::GtkHost* host = nullptr;
  std::shared_ptr<SessionManager> manager;
  testing::TempDir m_files;
  std::optional<testing::BatchSttPeer> m_peer;

 private:
  settings::AsrTranscriptionSettings m_asr;
};

// The chat window with the store's account signed in: the suite's profile peer stands for the
// product server and vouches for the stored token.
class SignedInMeetingWindowTest : public MeetingWindowTest {
 protected:
  static void SetUpTestSuite() { s_peer = new testing::PeerProcess(testing::start_profile_peer()); }
  static void TearDownTestSuite() {
    delete s_peer;
    s_peer = nullptr;
  }
  void SetUp() override {
    MeetingWindowTest::SetUp();
    if (IsSkipped()) return;
    testing::script_peer(*s_peer, {{"/api/auth/check", {{{"json", {{"userId", kUser}, {"email", "ann@example.com"}}}}}}});
    ASSERT_TRUE(host->states().state<account::AuthState>().token_store->save("ann-token"));
  }
  void TearDown() override {
    if (host) (void)host->states().state<account::AuthState>().token_store->remove();
    MeetingWindowTest::TearDown();
  }

  static inline testing::PeerProcess* s_peer = nullptr;
  settings::ScopedProductServerBaseUrl server{s_peer->url("")};
};

}  // namespace quorvil::sessions
