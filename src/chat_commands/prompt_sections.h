// The pieces of a chat turn's prompt that come before the whole: the user's message with its
// attachment list, and the meeting's artifact context (the summary excerpt and the to-dos
// grouped by file). Section templates that are missing or invalid never stop a turn: the
// builder writes "[prompt_templates] missing or invalid template: {}" to standard error and
// uses the text built here instead.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "speaker_evidence/speaker_state.h"
#include "storage/storage_root.h"
#include "templates/prompt_templates.h"
#include "todos/todo_item.h"

namespace quorvil::chat_commands {

// The named section template rendered; none (after the standard-error line) when it is
// missing or invalid, and none without that line when it renders empty.
std::optional<std::string> render_section_template(std::string_view name, const templates::PromptVars& vars);

std::string build_basic_message(std::string_view base_message, const std::vector<std::string>& attachment_names);

// The first Executive Summary section of any built-in language; else up to 400 bytes of the
// first lines that are no heading, without the participants section.
std::string summary_excerpt(std::string_view summary_text);

// (token, signature) of each to-do group as shown to the agent.
using TodoGroupSignatures = std::vector<std::pair<std::string, std::string>>;

// How the to-dos are grouped by file for the agent: the listing and the groups' signatures,
// each from the to-dos and the meeting's attached files.
struct TodoListView {
  std::function<std::string(const std::vector<todos::IpcTodoItem>&, const std::vector<std::string>&)> render;
  std::function<TodoGroupSignatures(const std::vector<std::string>&, const std::vector<todos::IpcTodoItem>&)>
      signatures;
};

// The meeting's speaker state for one turn's prompt, loaded (and its history verified) on
// first use under the sessions root and kept: the artifact context and the prompt read one
// state instead of parsing a long transcript twice.
class TurnSpeakerState {
 public:
  TurnSpeakerState(storage::StorageRoot root, std::string session_id)
      : m_root(std::move(root)), m_session_id(std::move(session_id)) {}
  const storage::StorageResult<speaker_evidence::SpeakerState>& get();
  const std::string& session_id() const { return m_session_id; }

 private:
  storage::StorageRoot m_root;
  std::string m_session_id;
  std::optional<storage::StorageResult<speaker_evidence::SpeakerState>> m_loaded;
};

struct ArtifactContext {
  std::string text;  // may be empty
  TodoGroupSignatures signatures;
};

// Never fails: what cannot be read leaves its block out. `context_files` are the meeting's
// own (not the staged copies). The summary text comes from `speakers` when it is the meeting's.
ArtifactContext build_artifact_context(std::string_view session_id, const std::vector<std::string>& context_files,
                                       const TodoListView& view, TurnSpeakerState* speakers = nullptr);

}  // namespace quorvil::chat_commands
