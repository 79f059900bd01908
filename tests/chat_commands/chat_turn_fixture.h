// The chat turn tests' fixture: a fixture meeting, the real agent server the program starts
// with the fake model behind its relay (one of each for all the cases, put back as they
// started after each), and the events, requests and history of the turns.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <mutex>

#include "chat/chat_history.h"
#include "chat_commands/chat_turn.h"
#include "host/chat_cancel_state.h"
#include "sessions/session_manager.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"
#include "support/agent_sidecar.h"
#include "support/command_harness.h"
#include "support/peer_process.h"
#include "support/profile_peer.h"
#include "support/temp_dir.h"

namespace quorvil::chat_commands::turn_testing {

namespace fs = std::filesystem;
using nlohmann::json;
inline constexpr std::chrono::seconds kTurnLimit{180};

class ChatTurnTest : public testing::ProgramAgentTest {
 protected:
  bool shares_server() const override { return true; }
  void SetUp() override {
    ProgramAgentTest::SetUp();
    env.set("QUORVIL_SESSIONS_DIR", (root / "sessions").string())
        .set("OPENCODE_PROMPTS_DIR", (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
    m_store = storage::StorageRoot::active_account(root / "sessions");
    m_manager = std::make_shared<sessions::SessionManager>(m_store);
    m_harness.states().manage(std::make_shared<sessions::SessionManagerState>(sessions::SessionManagerState{m_manager}));
    m_harness.states().manage(m_cancel);
    m_harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      std::lock_guard lock(m_mutex);
      m_events.push_back(event);
    });
    meeting("m1");
  }

  void meeting(const std::string& id, bool provisional = false) {
    storage::SessionMetadata record;
    record.id = id;
    record.name = "Budget review";
    record.name_is_provisional = provisional;
    fs::create_directories(folder(id) / "data");
    record.state = storage::SessionState::Ready;
    record.created_at = "2026-03-01T10:00:00+00:00";
    record.updated_at = "2026-03-01T11:00:00+00:00";
    auto saved = storage::save_session_metadata(m_store, record);
    ASSERT_TRUE(saved) << saved.error().message();
    testing::write_file(folder(id) / "transcript.md", "**Ada**: We approve the budget of 40,000 euros.\n");
  }
  fs::path folder(const std::string& id) { return storage::session_dir_path(m_store, id); }

  void start_model() { relay_through_shared_model(m_model); }

  // The context of a turn whose model jobs the program resolves itself.
  ChatTurnContext job_context() { return ChatTurnContext{*m_manager, *m_cancel, m_harness.app(), {}, {}, {}}; }
  ChatTurnContext context() {
    auto job = [agent = *service](std::string) -> core::Task<agent::OpencodeAgentService> { co_return agent; };
    return ChatTurnContext{*m_manager, *m_cancel, m_harness.app(), {}, job, {}};
  }
  SendMessageParams params(std::string message, std::string session = "m1") {
    SendMessageParams out;
    out.message = std::move(message);
    out.session_id = std::move(session);
    out.client_message_id = "client-1";
    return out;
  }

  std::vector<json> chat_events() {
    std::lock_guard lock(m_mutex);
    std::vector<json> out;
    for (const auto& event : m_events) {
      if (event.event == "chat:event") out.push_back(event.payload);
    }
    return out;
  }
  std::vector<std::string> event_names() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& event : m_events) out.push_back(event.event);
    return out;
  }
  // The chat events' types other than the streamed tokens, in order.
  std::vector<std::string> run_types() {
    std::vector<std::string> out;
    for (const auto& event : chat_events()) {
      if (event["type"] != "token") out.push_back(event["type"].get<std::string>());
    }
    return out;
  }
  // Whether a request to the model carried the text.
  bool asked(const std::string& text) {
    for (const auto& request : testing::peer_requests(*m_model)) {
      const auto& body = request["body"];
      if (body.is_string() && body.get<std::string>().find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<chat::ChatMessage> history(const std::string& id = "m1") {
    auto loaded = chat::load_chat_messages(m_store, id);
    EXPECT_TRUE(loaded) << loaded.error().message();
    return loaded.value_or(std::vector<chat::ChatMessage>{});
  }

  const testing::PeerProcess* m_model = nullptr;
  storage::StorageRoot m_store = storage::StorageRoot::fixed("/nonexistent");
  std::shared_ptr<sessions::SessionManager> m_manager;
  std::shared_ptr<host::ChatCancelState> m_cancel = std::make_shared<host::ChatCancelState>();
  std::mutex m_mutex;
  std::vector<shell::EmittedEvent> m_events;
  // Last, so that it goes first: its commands' last events still reach what is above.
  testing::CommandHarness m_harness;
};

}  // namespace quorvil::chat_commands::turn_testing
