// The three proofs of the native import check's chat request: the agent's history of its
// session, the chat turn's record and the meeting's stored chat.
#include "selfcheck/native_import/chat_turn_proof.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/chat_history.h"
#include "host/native_import_selection.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck::native_import {
namespace {

namespace fs = std::filesystem;

// The session that the history is checked against. The helpers below put it into each message and,
// unless told otherwise, each part.
constexpr const char* kSession = "ses_check";

TEST(NativeImportPromptTest, TheDocumentAndThePromptAsSentAreFixed) {
  // Fixes the document's length in bytes, so that even a small edit of its text is noticed.
  EXPECT_EQ(native_import_ack_prompt().size(), 437u);
  EXPECT_TRUE(native_import_ack_prompt().starts_with("# Native import attachment persistence acknowledgement\n\n"));
  EXPECT_EQ(*native_import_prompt_as_sent(),
            "This is an isolated synthetic attachment-persistence check. Do not inspect or modify any attached file, "
            "use any tool, or take any external action. Reply with exactly QUORVILIMPORTACK42 and no other text.");
  // White space around the acknowledgement is ignored, the no-break space included, but a single
  // added full stop is not.
  EXPECT_TRUE(matches_import_ack(" \u00a0QUORVILIMPORTACK42\n"));
  EXPECT_FALSE(matches_import_ack("QUORVILIMPORTACK42."));
}

// The text is left out altogether when none is given, which lets a case build a text part without
// its text. The session can be changed to make a part that does not belong to the history.
core::Json part(const std::string& message, const std::string& type, std::optional<std::string> text = std::nullopt,
                const std::string& session = kSession) {
  core::Json p = {{"type", type}, {"sessionID", session}, {"messageID", message}, {"id", "prt_" + message}};
  if (text) p["text"] = *text;
  return p;
}

// A missing parent leaves the field out instead of setting it to null, so "without a parent"
// really means that the key is absent.
core::Json message(const std::string& id, const std::string& role, core::Json parts,
                   std::optional<std::string> parent = std::nullopt) {
  core::Json info = {{"id", id}, {"sessionID", kSession}, {"role", role}, {"time", {{"created", 1}}}};
  if (parent) info["parentID"] = *parent;
  return {{"info", info}, {"parts", std::move(parts)}};
}

TEST(AgentHistoryTest, OnlyTheOnePromptedRequestAndItsOneAcknowledgementPass) {
  const std::string prompt = *native_import_prompt_as_sent();
  const auto user = [&](const std::string& id, const std::string& text) {
    return message(id, "user", core::Json::array({part(id, "text", text)}));
  };
  // A "step-start" part comes before the text, as a harmless part that is neither text nor a tool;
  // the accepted histories show that it adds nothing to the count. The parent is the usual request
  // unless a case names another.
  const auto reply = [&](const std::string& id, const std::string& text, std::optional<std::string> parent = "msg_u") {
    return message(id, "assistant", core::Json::array({part(id, "step-start"), part(id, "text", text)}), parent);
  };
  // The prompt follows a line about the attached files, so the request has to contain it and need
  // not equal it.
  const core::Json asked = user("msg_u", "Attached files: ...\n\n" + prompt);
  const core::Json acked = reply("msg_a", "  QUORVILIMPORTACK42\n");

  core::Json with_tool = acked;
  with_tool["parts"].push_back(part("msg_a", "tool"));
  // These two parts disagree with the message that holds them, one in its message id and the other
  // in its session. The message itself stays good, so the parts must be checked one by one.
  core::Json wrong_part = acked;
  wrong_part["parts"].push_back(part("msg_other", "reasoning"));
  core::Json wrong_session = acked;
  wrong_session["parts"].push_back(part("msg_a", "reasoning", std::nullopt, "ses_other"));
  core::Json failed = reply("msg_b", "");
  failed["info"]["error"] = {{"name", "APIError"}};
  // An error key holding null means no error, unlike the object given to `failed`.
  core::Json null_error = acked;
  null_error["info"]["error"] = nullptr;
  core::Json no_role = acked;
  no_role["info"].erase("role");
  // The two sides of the limit on ids: 199 bytes pass and 200 do not.
  const std::string long_id(200, 'm');
  const std::string longest_id(199, 'm');
  // One byte over the limit, so a check that is off by one would let it through.
  const core::Json huge = reply("msg_a", std::string(kAgentMessageTextLimit + 1, 'x'));

  struct Case {
    const char* what;
    core::Json messages;
    std::string prompt;
    // A number is the count of tool parts in a history that passes, and a string is the code of
    // one that fails.
    std::variant<std::uint64_t, std::string> outcome;
  };
  // The codes show an order. Bad structure comes first: the request with an id of 200 bytes also
  // lacks a reply that names it, yet it is reported as invalid history. The acknowledgement must
  // come exactly once, so two of them count as missing, while other replies to the same request do
  // no harm. When the prompt is asked twice, a good first turn does not save the history.
  const std::vector<Case> cases = {
      {"the request and its acknowledgement", {asked, acked}, prompt, 0u},
      {"an acknowledgement among other replies", {asked, reply("msg_b", "thinking"), acked}, prompt, 0u},
      {"a tool part is counted", {asked, with_tool}, prompt, 1u},
      {"a null error", {asked, null_error}, prompt, 0u},
      {"an id of 199 bytes", {user(longest_id, prompt), reply("msg_a", "QUORVILIMPORTACK42", longest_id)}, prompt, 0u},
      {"the acknowledgement with a full stop", {asked, reply("msg_a", "QUORVILIMPORTACK42.")}, prompt,
       "native_sdk_ack_missing"},
      {"two acknowledgements", {asked, acked, reply("msg_b", "QUORVILIMPORTACK42")}, prompt, "native_sdk_ack_missing"},
      {"a part of another message", {asked, wrong_part}, prompt, "native_sdk_history_invalid"},
      {"a part of another session", {asked, wrong_session}, prompt, "native_sdk_history_invalid"},
      {"a failed reply after the acknowledgement", {asked, acked, failed}, prompt, "native_sdk_history_invalid"},
      {"a message without a role", {asked, no_role}, prompt, "native_sdk_history_invalid"},
      {"an id of 200 bytes", {user(long_id, prompt), acked}, prompt, "native_sdk_history_invalid"},
      {"a text part without its text", {asked, message("msg_a", "assistant", {part("msg_a", "text")}, "msg_u")},
       prompt, "native_sdk_history_invalid"},
      {"a reply of more than a mebibyte", {asked, huge}, prompt, "native_sdk_history_invalid"},
      {"no message", core::Json::array(), prompt, "native_sdk_history_invalid"},
      {"not a list", core::Json::object(), prompt, "native_sdk_history_invalid"},
      {"a request without the prompt", {user("msg_u", "hello"), acked}, prompt, "native_sdk_request_mismatch"},
      {"an empty prompt", {asked, acked}, "", "native_sdk_request_mismatch"},
      {"the prompt asked twice", {asked, acked, user("msg_v", prompt), reply("msg_b", "x", "msg_v")}, prompt,
       "native_sdk_turn_missing"},
      {"no reply", {asked}, prompt, "native_sdk_turn_missing"},
      {"a reply without a parent", {asked, reply("msg_a", "QUORVILIMPORTACK42", std::nullopt)}, prompt,
       "native_sdk_turn_mismatch"},
      {"a reply to another message", {asked, reply("msg_a", "QUORVILIMPORTACK42", "msg_x")}, prompt,
       "native_sdk_turn_mismatch"},
  };
  for (const auto& c : cases) {
    const auto verified = verify_agent_history(c.messages, kSession, c.prompt);
    if (const auto* tools = std::get_if<std::uint64_t>(&c.outcome)) {
      // Stops the test here if the history was refused, since the next line reads the count and
      // may do so only on success.
      ASSERT_TRUE(verified) << c.what << ": " << verified.error().message;
      EXPECT_EQ(*verified, *tools) << c.what;
    } else {
      ASSERT_FALSE(verified) << c.what;
      EXPECT_EQ(verified.error().message, std::get<std::string>(c.outcome)) << c.what;
    }
  }
}

TEST(ChatTurnRecordTest, OnlyOneAcknowledgingFinalOfAnEndedTurnIsAccepted) {
  // The least that passes: one final that acknowledged the import, in a turn that is over. No
  // token was streamed, so streaming is not required.
  sealed_case::ChatObserver good;
  good.finals = 1;
  good.import_acknowledged = true;
  good.in_flight = false;
  EXPECT_TRUE(chat_turn_record_ok(good));
  // When tokens did arrive, their joined text must be the acknowledgement too, though a closing
  // line break is allowed.
  sealed_case::ChatObserver streamed = good;
  streamed.tokens = 2;
  streamed.text = "QUORVILIMPORTACK42\n";
  EXPECT_TRUE(chat_turn_record_ok(streamed));
  EXPECT_FALSE(chat_turn_record_ok(std::nullopt));
  // Each entry spoils one thing in a good turn. The lambdas capture nothing and so convert to
  // plain function pointers; the first sets two fields with a comma, because its text matters only
  // together with a token count.
  const std::vector<std::pair<const char*, void (*)(sealed_case::ChatObserver&)>> spoiled = {
      {"streamed text other than the final's", [](sealed_case::ChatObserver& t) { t.tokens = 1, t.text = "QUORVIL"; }},
      {"two finals", [](sealed_case::ChatObserver& t) { t.finals = 2; }},
      {"an error event", [](sealed_case::ChatObserver& t) { t.anomalies = 1; }},
      {"a cancellation", [](sealed_case::ChatObserver& t) { t.cancelled_events = 1; }},
      {"another final text", [](sealed_case::ChatObserver& t) { t.import_acknowledged = false; }},
      {"a turn still running", [](sealed_case::ChatObserver& t) { t.in_flight = true; }},
  };
  for (const auto& [what, spoil] : spoiled) {
    sealed_case::ChatObserver turn = good;
    spoil(turn);
    EXPECT_FALSE(chat_turn_record_ok(turn)) << what;
  }
}

// Gives each test a folder with the native input files in place and a separate store for the
// chats, both inside one temporary folder.
class StoredChatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resolves symbolic links in the temporary path first, so that the attachment paths built from
    // this root are in their final form when they are compared.
    root = fs::canonical(dir.path());
    fs::create_directories(root / host::kNativeInputsFolder);
    // Each file holds its own name, which gives the files different contents.
    for (const auto& input : host::native_input_paths(root)) testing::write_file(input, input.filename().string());
  }
  // The first `count` input files, each under its own file name and full path. The count must not
  // exceed the number of paths that native_input_paths gives.
  std::vector<quorvil::chat::ChatMessageAttachment> attached(std::size_t count) const {
    std::vector<quorvil::chat::ChatMessageAttachment> files;
    for (std::size_t i = 0; i < count; ++i) {
      const fs::path path = host::native_input_paths(root)[i];
      files.push_back({path.filename().string(), path.string()});
    }
    return files;
  }
  // Stores the chat and then checks it from the store, so what is judged is what was written and
  // read back. Every case uses the same meeting, one after the other.
  bool verify(const std::vector<quorvil::chat::ChatMessage>& chat) {
    EXPECT_TRUE(quorvil::chat::write_chat_messages(sessions, "meeting-1", chat));
    return verify_chat_history(sessions, root, "meeting-1");
  }

  testing::TempDir dir;
  fs::path root;
  // Its initializer reads `dir`, and members are built in the order of their declaration, so it
  // must stay below `dir`.
  storage::StorageRoot sessions = storage::StorageRoot::fixed(dir.path() / "sessions");
};

TEST_F(StoredChatTest, TheRequestWithItsFiveFilesAndTheAcknowledgementMustBeStored) {
  const std::string prompt = *native_import_prompt_as_sent();
  const quorvil::chat::ChatMessage asked{"user", "Files attached.\n" + prompt, "t1", attached(5)};
  const quorvil::chat::ChatMessage acked{"assistant", "QUORVILIMPORTACK42\n", "t2", {}};
  // Only the display name changes and the path still leads to the right file, so the names are
  // checked as well as the paths.
  auto renamed = asked;
  renamed.attachments[2].name = "slides.pptx";
  auto four = asked;
  four.attachments = attached(4);
  // There are still five attachments but only four different files, so counting them would not be
  // enough.
  auto twice = asked;
  twice.attachments[4] = twice.attachments[0];
  const quorvil::chat::ChatMessage unprompted{"user", "hello", "t1", attached(5)};
  const quorvil::chat::ChatMessage stopped{"assistant", "QUORVILIMPORTACK42.", "t2", {}};

  struct Case {
    const char* what;
    std::vector<quorvil::chat::ChatMessage> chat;
    bool passes;
  };
  // The order of the messages does not matter, since an acknowledgement stored ahead of the
  // request passes. The roles do: the same text from the user is no acknowledgement.
  const std::vector<Case> cases = {
      {"the request and the acknowledgement", {asked, acked}, true},
      {"the acknowledgement before an earlier request", {acked, {"user", "hi", "t0", {}}, asked}, true},
      {"the files under other display names", {renamed, acked}, false},
      {"four files", {four, acked}, false},
      {"one file twice", {twice, acked}, false},
      {"the files without the prompt", {unprompted, acked}, false},
      {"no acknowledgement", {asked, stopped}, false},
      {"an acknowledgement told by the user", {asked, {"user", "QUORVILIMPORTACK42", "t2", {}}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(verify(c.chat), c.passes) << c.what;
  // With no meeting chosen, or with one for which no chat was stored, the proof fails; having
  // nothing to read never counts as a pass.
  EXPECT_FALSE(verify_chat_history(sessions, root, std::nullopt));
  EXPECT_FALSE(verify_chat_history(sessions, root, "meeting-2"));
}

}  // namespace
}  // namespace quorvil::selfcheck::native_import
