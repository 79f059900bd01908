/*
 * Judges an agent session from the server's JSON: whether it or any other is busy, and whether
 * each tool call stayed within the fixture's files. The audit passes over the message list twice,
 * first to collect user message ids and find the one message carrying the read prompt, then to
 * judge each tool part against them. Members of the wrong type are read as absent, so malformed
 * data fails a comparison and does not throw. Refused calls are counted, not reported as errors;
 * only a message list that is no array fails the audit.
 */
#include "selfcheck/chat/tool_audit.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <set>
#include <system_error>

#include "agent/json_members.h"
#include "selfcheck/check_code.h"

namespace quorvil::selfcheck::chat {
namespace fs = std::filesystem;
namespace {

using agent::json_member;

constexpr std::string_view kDirective = "*** ";
constexpr std::string_view kUpdateFile = "*** Update File: ";

std::optional<std::string_view> string_at(const core::Json* object, std::string_view key) {
  const core::Json* value = json_member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string_view(value->get_ref<const std::string&>());
}

std::vector<std::string_view> patch_lines(std::string_view patch) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= patch.size()) {
    // Without a further line feed the end is the text's size, and the next start lies past it,
    // which ends the loop. "a\nb\n" gives "a", "b" and an empty piece that is dropped below; an
    // empty patch gives one empty line.
    const std::size_t end = std::min(patch.find('\n', start), patch.size());
    lines.push_back(patch.substr(start, end - start));
    start = end + 1;
  }
  // A final line feed ends the last line.
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

bool is_busy_type(const core::Json* entry) {
  // A session waiting to retry counts as busy, since its turn has not ended.
  const auto type = string_at(entry, "type");
  return type == "busy" || type == "retry";
}

// The views point into the message's JSON, so a MessageView must not outlive the message list it
// was made from.
struct MessageView {
  const core::Json* info = nullptr;
  std::optional<std::string_view> role, id, session, parent;
  bool failed = false;
};

MessageView view_of(const core::Json& message) {
  MessageView view;
  view.info = json_member(message, "info");
  view.role = string_at(view.info, "role");
  view.id = string_at(view.info, "id");
  view.session = string_at(view.info, "sessionID");
  view.parent = string_at(view.info, "parentID");
  const core::Json* error = json_member(view.info, "error");
  // An explicit null error means the same as no error member.
  view.failed = error != nullptr && !error->is_null();
  return view;
}

// The fixture files a call may name, and what the judging has found so far.
class ToolJudge {
 public:
  // The scope is held by reference and the user ids are views into the message list, so both must
  // outlive the judge.
  ToolJudge(const ToolAuditScope& scope, std::set<std::string_view> user_ids, std::optional<std::string> read_prompt_id)
      : m_scope(scope), m_user_ids(std::move(user_ids)), m_read_prompt_id(std::move(read_prompt_id)) {}

  void judge(const MessageView& message, const core::Json& part) {
    const auto tool = string_at(&part, "tool");
    const bool clean = is_clean(message, part);
    const core::Json* state = json_member(part, "state");
    const bool complete = string_at(state, "status") == "completed";
    const core::Json* input = json_member(state, "input");
    if (tool == "read") {
      ++m_audit.read_tools;
      // A read that is not clean or not completed is passed on without a target, which judge_read
      // counts as unexpected. Such a call raises both read_tools and unexpected_tools.
      judge_read(message, clean && complete ? string_at(input, "filePath") : std::nullopt);
    } else if (tool == "write" || tool == "apply_patch") {
      ++m_audit.mutation_tools;
      std::optional<std::string> target;
      if (tool == "write") {
        if (auto path = string_at(input, "filePath")) target = std::string(*path);
      } else if (auto patch = string_at(input, "patchText")) {
        target = apply_patch_target(*patch);
      }
      // A mutation is accepted only on the working copy itself; the attachment and the backup may
      // be read but not changed. A patch whose target cannot be settled has none and is counted
      // here too.
      if (!(clean && complete && target && fs::path(*target) == m_scope.working_copy)) ++m_audit.unexpected_tools;
    } else {
      ++m_audit.unexpected_tools;
    }
  }

  ToolAudit result() const { return m_audit; }

 private:
  bool is_clean(const MessageView& message, const core::Json& part) const {
    const std::string_view session = m_scope.agent_session_id;
    // The call must belong to the audited session at both levels, message and part, and answer a
    // known user message. The part must also name the message that holds it. The tests for a
    // present parent and id matter: two absent ids would otherwise compare as equal.
    return message.role == "assistant" && message.session == session && message.parent &&
           m_user_ids.contains(*message.parent) && !message.failed && string_at(&part, "sessionID") == session &&
           message.id && string_at(&part, "messageID") == message.id;
  }

  void judge_read(const MessageView& message, std::optional<std::string_view> target) {
    if (!target) {
      ++m_audit.unexpected_tools;
      return;
    }
    const fs::path path(*target);
    const bool attached = path == m_scope.attachment || path == m_scope.working_copy;
    const bool fixture = attached || path == m_scope.backup_folder || path == m_scope.backup_copy;
    std::error_code ec;
    // The path must already be in canonical form, so a spelling with ".." or through a link is
    // refused even when it leads to a fixture file. A file that no longer exists fails as well,
    // because canonical needs an existing path.
    if (!fixture || fs::canonical(path, ec) != path || ec) {
      ++m_audit.unexpected_tools;
      return;
    }
    // Reading the backup is allowed but proves nothing about the attachment. The flag needs a read
    // of the attachment or working copy in direct answer to the read prompt's message, and once
    // set it stays set.
    if (attached && m_read_prompt_id && message.parent == *m_read_prompt_id) m_audit.attached_read = true;
  }

  const ToolAuditScope& m_scope;
  std::set<std::string_view> m_user_ids;
  std::optional<std::string> m_read_prompt_id;
  ToolAudit m_audit;
};

}  // namespace

bool is_busy_status(const core::Json* entry) { return entry != nullptr && is_busy_type(entry); }

bool no_busy_session(const core::Json& answer) {
  // An answer that is no object lists no busy session. read_session_status refuses that shape
  // before it asks.
  if (!answer.is_object()) return true;
  return std::none_of(answer.begin(), answer.end(), [](const core::Json& entry) { return is_busy_type(&entry); });
}

std::optional<AgentSessionStatus> read_session_status(const core::Json& answer, std::string_view agent_session_id) {
  if (!answer.is_object()) return std::nullopt;
  // One entry of an unknown type voids the whole answer, so an unfamiliar state is never taken for
  // idle.
  for (const core::Json& entry : answer) {
    const auto type = string_at(&entry, "type");
    if (type != "busy" && type != "retry" && type != "idle") return std::nullopt;
  }
  // A session without an entry is not busy, so an empty object gives own_busy false and all_idle
  // true.
  return AgentSessionStatus{.own_busy = is_busy_status(json_member(answer, agent_session_id)),
                            .all_idle = no_busy_session(answer)};
}

std::vector<std::string> read_prompt_message_ids(const core::Json& messages, std::string_view agent_session_id,
                                                 std::string_view read_prompt) {
  std::vector<std::string> ids;
  if (!messages.is_array()) return ids;
  for (const core::Json& message : messages) {
    const MessageView view = view_of(message);
    if (view.role != "user" || view.session != agent_session_id || !view.id) continue;
    const core::Json* parts = json_member(message, "parts");
    if (parts == nullptr || !parts->is_array()) continue;
    const bool carries = std::any_of(parts->begin(), parts->end(), [&](const core::Json& part) {
      const auto text = string_at(&part, "text");
      // The prompt may be surrounded by other text in the part, but it must lie whole within a
      // single part.
      return string_at(&part, "type") == "text" && text && text->find(read_prompt) != std::string_view::npos;
    });
    if (carries) ids.emplace_back(*view.id);
  }
  return ids;
}

std::optional<std::string> apply_patch_target(std::string_view patch) {
  const std::vector<std::string_view> lines = patch_lines(patch);
  // The envelope must be the exact first and last line, so text before or after it makes the patch
  // unreadable for the audit.
  if (lines.size() < 2 || lines.front() != "*** Begin Patch" || lines.back() != "*** End Patch") return std::nullopt;
  std::optional<std::string> target;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // Lines without the directive prefix are patch content and are skipped. Added, removed and
    // context lines begin with "+", "-" or a space, so file text that itself starts with "*** " is
    // not mistaken for a directive.
    if (line.size() < 4 || !line.starts_with(kDirective)) continue;
    if (line.starts_with(kUpdateFile)) {
      const std::string_view path = line.substr(kUpdateFile.size());
      // One absolute target is allowed. "*** Update File: /w/a.txt" gives "/w/a.txt"; a second
      // such line gives none, even for the same path, as does any other directive, such as one
      // that adds, deletes or moves a file.
      if (target || !path.starts_with('/')) return std::nullopt;
      target = std::string(path);
    } else if (line != "*** End of File") {
      return std::nullopt;
    }
  }
  return target;
}

core::Result<ToolAudit> audit_agent_tools(const core::Json& messages, const ToolAuditScope& scope) {
  if (!messages.is_array()) return check_failure("sidecar_messages_invalid");
  std::set<std::string_view> user_ids;
  // All user ids are gathered before any call is judged, so the result does not depend on a parent
  // standing before its answer in the list.
  for (const core::Json& message : messages) {
    const MessageView view = view_of(message);
    if (view.role == "user" && view.id) user_ids.insert(*view.id);
  }
  std::vector<std::string> prompt_ids = read_prompt_message_ids(messages, scope.agent_session_id, scope.read_prompt);
  std::optional<std::string> read_prompt_id;
  // The prompt must occur in exactly one user message. With none or several no id is kept, and
  // attached_read stays false whatever was read.
  if (prompt_ids.size() == 1) read_prompt_id = std::move(prompt_ids.front());
  ToolJudge judge(scope, std::move(user_ids), std::move(read_prompt_id));
  for (const core::Json& message : messages) {
    const core::Json* parts = json_member(message, "parts");
    if (parts == nullptr || !parts->is_array()) continue;
    const MessageView view = view_of(message);
    for (const core::Json& part : *parts) {
      if (string_at(&part, "type") == "tool") judge.judge(view, part);
    }
  }
  return judge.result();
}

}  // namespace quorvil::selfcheck::chat
