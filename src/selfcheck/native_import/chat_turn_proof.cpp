/*
 * Checks that one fixed prompt was sent once and acknowledged once, using the agent's message
 * history, the recorded chat turn and the stored chat. The history check reads each message into a
 * tally of tool parts, user turns and replies, and judges the tally only after the last message,
 * so a reply need not come after its request. The stored chat is searched separately for an
 * acknowledgement and for a request carrying the five inputs. The sources share the same
 * acknowledgement test, and both histories are compared with the prompt text.
 */
#include "selfcheck/native_import/chat_turn_proof.h"

#include <array>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/chat_history.h"
#include "core/code_points.h"
#include "core/text.h"
#include "host/native_import_selection.h"
#include "selfcheck/check_code.h"
#include "templates/prompt_templates.h"

namespace quorvil::selfcheck::native_import {
namespace {

// The reply asked for inside the fence has to stay identical to kImportAck, which is what the
// answer is compared with.
constexpr std::string_view kAckPrompt =
    "# Native import attachment persistence acknowledgement\n\n"
    "This fixed prompt checks that a real mounted chat request can persist its attachments.\n"
    "It deliberately does not test model understanding of Office or PDF contents.\n\n"
    "```text\n"
    "This is an isolated synthetic attachment-persistence check. Do not inspect or modify any attached file, use any "
    "tool, or take any external action. Reply with exactly QUORVILIMPORTACK42 and no other text.\n"
    "```\n";

constexpr std::array<std::size_t, 5> kAttachedInputs = {0, 1, 2, 3, 4};

const core::Json* member(const core::Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A null pointer, which member() gives for a missing key, counts as unequal, so callers need no
// check of their own.
bool is_string_equal(const core::Json* value, std::string_view expected) {
  return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}

// `parent` is empty when the message has no string "parentID"; such a reply later fails the
// comparison with the request's id.
struct Reply {
  std::optional<std::string> parent;
  std::string text;
};

struct HistoryTally {
  std::uint64_t tools = 0;
  std::vector<std::string> user_turns;
  std::vector<Reply> replies;
};

std::unexpected<core::Error> invalid() { return check_failure("native_sdk_history_invalid"); }

// Rules for one message: its shape, its parts (counted and joined), then its role.
core::Status read_message(const core::Json& message, std::string_view session, std::string_view prompt,
                          HistoryTally& tally) {
  if (!message.is_object()) return invalid();
  const core::Json* info = member(message, "info");
  const core::Json* parts = member(message, "parts");
  if (!info || !info->is_object() || !parts || !parts->is_array()) return invalid();
  const core::Json* id = member(*info, "id");
  if (!id || !id->is_string()) return invalid();
  const std::string& message_id = id->get_ref<const std::string&>();
  // The id must be 1 to 199 bytes long, and the message must belong to the session being checked.
  if (message_id.empty() || message_id.size() > 199 || !is_string_equal(member(*info, "sessionID"), session))
    return invalid();
  // An "error" key holding null is accepted; any other value rejects the whole history.
  if (const core::Json* error = member(*info, "error"); error && !error->is_null()) return invalid();
  std::string text;
  for (const core::Json& part : *parts) {
    if (!part.is_object()) return invalid();
    const core::Json* type = member(part, "type");
    if (!type || !type->is_string() || type->get_ref<const std::string&>().empty()) return invalid();
    if (!is_string_equal(member(part, "sessionID"), session) || !is_string_equal(member(part, "messageID"), message_id))
      return invalid();
    const std::string& kind = type->get_ref<const std::string&>();
    // Tool parts are counted whichever role the message has. Parts other than text add nothing to
    // the joined text, but have passed the same identity checks.
    if (kind == "tool") ++tally.tools;
    if (kind != "text") continue;
    const core::Json* piece = member(part, "text");
    if (!piece || !piece->is_string()) return invalid();
    const std::string& added = piece->get_ref<const std::string&>();
    // The limit applies to the joined text of one message, not to each part: 1048576 bytes in
    // total pass, one more fails. Testing before appending keeps the string within the limit.
    if (text.size() + added.size() > kAgentMessageTextLimit) return invalid();
    text += added;
  }
  const core::Json* role = member(*info, "role");
  if (is_string_equal(role, "user")) {
    // An empty prompt is refused explicitly, because find() would report it as present in any
    // text.
    if (prompt.empty() || text.find(prompt) == std::string::npos) return check_failure("native_sdk_request_mismatch");
    tally.user_turns.push_back(message_id);
  } else if (is_string_equal(role, "assistant")) {
    const core::Json* parent = member(*info, "parentID");
    tally.replies.push_back(
        {parent && parent->is_string() ? std::optional(parent->get<std::string>()) : std::nullopt, std::move(text)});
  } else {
    return invalid();
  }
  return core::ok();
}

// Exactly the five inputs, each attachment named by its path's file name.
bool carries_the_inputs(const std::filesystem::path& check_root, const quorvil::chat::ChatMessage& message) {
  if (message.attachments.size() != kAttachedInputs.size()) return false;
  std::vector<std::string> paths;
  for (const auto& attachment : message.attachments) {
    const std::string name = std::filesystem::path(attachment.path).filename().string();
    // The name is checked for valid UTF-8 before it is compared, so a file name in other bytes
    // fails even if both copies agree.
    if (!core::is_valid_utf8(name) || attachment.name != name) return false;
    paths.push_back(attachment.path);
  }
  return host::is_native_import_fixture_selection(check_root, paths, kAttachedInputs);
}

}  // namespace

std::string_view native_import_ack_prompt() { return kAckPrompt; }

// Cleaning extracts the text to send from the prompt document; filling with an empty set of values
// then gives the form both history checks search for.
core::Result<std::string> native_import_prompt_as_sent() {
  auto body = templates::clean_prompt_template_text(kAckPrompt);
  if (!body) return check_failure("native_ack_prompt_missing");
  return templates::fill_template_placeholders(*body, {});
}

bool matches_import_ack(std::string_view reply) { return core::trim_unicode_whitespace(reply) == kImportAck; }

core::Result<std::uint64_t> verify_agent_history(const core::Json& messages, std::string_view agent_session,
                                                 std::string_view prompt) {
  if (!messages.is_array() || messages.empty()) return invalid();
  HistoryTally tally;
  for (const core::Json& message : messages) {
    if (auto read = read_message(message, agent_session, prompt, tally); !read) return std::unexpected(read.error());
  }
  // A second user message fails here even if it repeats the prompt, since just one request may
  // exist.
  if (tally.user_turns.size() != 1 || tally.replies.empty()) return check_failure("native_sdk_turn_missing");
  std::size_t acknowledgements = 0;
  for (const Reply& reply : tally.replies) {
    if (reply.parent != tally.user_turns.front()) return check_failure("native_sdk_turn_mismatch");
    if (matches_import_ack(reply.text)) ++acknowledgements;
  }
  // Several replies to the request are allowed, but one alone may be the acknowledgement: a reply
  // with other text followed by the acknowledgement passes, two acknowledgements do not.
  if (acknowledgements != 1) return check_failure("native_sdk_ack_missing");
  return tally.tools;
}

// The agent may stream the reply as token events or hand it over whole in the final; either way
// the streamed text, when there is any, is the acknowledgement itself.
bool chat_turn_record_ok(const std::optional<sealed_case::ChatObserver>& turn) {
  return turn && (turn->tokens == 0 || matches_import_ack(turn->text)) && turn->finals == 1 && turn->anomalies == 0 && turn->cancelled_events == 0 &&
         turn->import_acknowledged && !turn->in_flight;
}

bool verify_chat_history(const storage::StorageRoot& sessions, const std::filesystem::path& check_root,
                         const std::optional<std::string>& meeting) {
  if (!meeting) return false;
  auto chat = quorvil::chat::load_chat_messages(sessions, *meeting);
  auto prompt = native_import_prompt_as_sent();
  if (!chat || !prompt) return false;
  // The two findings are independent: they may come in either order, and other messages in between
  // do not matter.
  bool acknowledged = false;
  bool requested = false;
  for (const quorvil::chat::ChatMessage& message : *chat) {
    if (message.role == "assistant" && matches_import_ack(message.content)) acknowledged = true;
    if (message.role == "user" && message.content.find(*prompt) != std::string::npos &&
        carries_the_inputs(check_root, message)) {
      requested = true;
    }
  }
  return acknowledged && requested;
}

}  // namespace quorvil::selfcheck::native_import
