/*
 * Builds prompt pieces from templates, with plain text to fall back on for the basic message.
 * build_artifact_context looks up the latest summary and to-do artifacts, shortens the summary
 * through summary_excerpt, and joins both blocks under headers that carry the artifact's id and
 * version. The summary text comes first from the turn's speaker state, which is loaded once and
 * then shared, and otherwise from the artifact's payload.
 */
#include "chat_commands/prompt_sections.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "artifacts/artifact_store.h"
#include "core/json.h"
#include "core/text.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "summary/languages.h"
#include "todos/todo_list_artifact.h"
#include "workstream/heading_sections.h"

namespace quorvil::chat_commands {
namespace {

constexpr std::size_t kExcerptBytes = 400;

// Each line without one trailing "\r".
template <class F>
void for_each_line(std::string_view text, F&& visit) {
  // The visitor returns false to stop early. Text ending in a newline yields one last empty line,
  // and empty text yields a single empty line: "a\r\nb\n" is visited as "a", "b" and "".
  std::size_t at = 0;
  while (at <= text.size()) {
    auto end = text.find('\n', at);
    bool last = end == std::string_view::npos;
    auto line = text.substr(at, (last ? text.size() : end) - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!visit(line) || last) return;
    at = end + 1;
  }
}

std::string executive_section(std::string_view summary) {
  std::string excerpt;
  bool inside = false;
  for_each_line(summary, [&](std::string_view line) {
    if (!inside) {
      inside = summary::is_section_heading(line, summary::SectionHeading::ExecutiveSummary);
      return true;
    }
    // Only a heading of exactly two hashes ends the section, indented or not. A "### " line does
    // not match and stays in the excerpt.
    auto lead = line.find_first_not_of(" \t\r\n\f\v");
    if (lead != std::string_view::npos && line.substr(lead).starts_with("## ")) return false;
    excerpt.append(line);
    excerpt.push_back('\n');
    return true;
  });
  return std::string(core::trim(excerpt));
}

// UTF-8 continuation bytes have the form 10xxxxxx, so stepping back over them keeps a cut from
// splitting a character. For "é" (C3 A9), a cut at 1 moves to 0. A position at the end of the text
// is returned as it is.
std::size_t char_boundary_at_or_before(std::string_view text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

std::string leading_lines(std::string_view summary) {
  auto without_participants = workstream::strip_heading_sections(summary, [](std::string_view line) {
    return summary::is_section_heading(line, summary::SectionHeading::Participants);
  });
  std::string collected;
  for_each_line(without_participants, [&](std::string_view line) {
    auto trimmed = core::trim(line);
    if (trimmed.empty() || trimmed.starts_with('#')) return true;
    collected.append(trimmed);
    collected.push_back('\n');
    // The size less one is the joined length without its last newline. At 398 bytes a newline and
    // one more character still fit into 400, so reading goes on; at 399 nothing more would fit.
    return collected.size() - 1 <= kExcerptBytes - 2;
  });
  std::string excerpt(core::trim(collected));
  if (excerpt.size() > kExcerptBytes) excerpt.resize(char_boundary_at_or_before(excerpt, kExcerptBytes));
  // Trimmed again because the cut can leave a blank or newline at the end.
  return std::string(core::trim(excerpt));
}

std::optional<std::string> summary_text_for(std::string_view session_id, const artifacts::Artifact& artifact,
                                            TurnSpeakerState* speakers) {
  std::optional<TurnSpeakerState> own;
  // A state passed in for another session is not used; a local one is loaded in its place. It is
  // declared outside the branch because the reference taken from get() points into it.
  if (!speakers || speakers->session_id() != session_id) {
    speakers = &own.emplace(storage::resolve_sessions_root(), std::string(session_id));
  }
  const auto& state = speakers->get();
  // A state that failed to load, or that has no summary text, falls through to the artifact's
  // payload.
  if (state && state->summary_text) return state->summary_text;
  if (artifact.payload.is_object()) {
    auto found = artifact.payload.find("summaryMarkdown");
    if (found != artifact.payload.end() && found->is_string()) return found->get<std::string>();
  }
  return std::nullopt;
}

std::string header_ids(std::string_view kind, const artifacts::Artifact& artifact, std::string_view tail) {
  return "[" + std::string(kind) + " (id=" + artifact.id + ", v=" + std::to_string(artifact.version) + ") — " +
         std::string(tail) + "]";
}

}  // namespace

// A failed load is kept as well, so it is not tried again through this object. The reference is
// valid as long as the object lives.
const storage::StorageResult<speaker_evidence::SpeakerState>& TurnSpeakerState::get() {
  if (!m_loaded) m_loaded = speaker_evidence::load_speaker_state(m_root, m_session_id);
  return *m_loaded;
}

std::optional<std::string> render_section_template(std::string_view name, const templates::PromptVars& vars) {
  auto rendered = templates::render_prompt_template_vars(name, vars);
  if (!rendered) {
    // The name is a string_view and need not end in a null byte, so its length is passed along.
    std::fprintf(stderr, "[prompt_templates] missing or invalid template: %.*s\n", static_cast<int>(name.size()),
                 name.data());
    return std::nullopt;
  }
  if (rendered->empty()) return std::nullopt;
  return rendered;
}

std::string build_basic_message(std::string_view base_message, const std::vector<std::string>& attachment_names) {
  std::string section;
  if (!attachment_names.empty()) {
    // The section brings its own leading blank line, so an empty list leaves no gap. Without the
    // template, "Hi" with one file a.txt gives "Hi", a blank line, "Attachments available:" and "-
    // a.txt".
    section = "\n\nAttachments available:\n";
    for (std::size_t i = 0; i < attachment_names.size(); ++i) {
      if (i > 0) section.push_back('\n');
      section += "- " + attachment_names[i];
    }
  }
  auto rendered = render_section_template("chat-basic-message-or-attachments.md",
                                          {{"base_message", std::string(base_message)}, {"attachments_section", section}});
  return rendered ? *rendered : std::string(base_message) + section;
}

std::string summary_excerpt(std::string_view summary_text) {
  auto excerpt = executive_section(summary_text);
  return excerpt.empty() ? leading_lines(summary_text) : excerpt;
}

ArtifactContext build_artifact_context(std::string_view session_id, const std::vector<std::string>& context_files,
                                       const TodoListView& view, TurnSpeakerState* speakers) {
  const auto root = storage::account_artifacts_dir();
  std::string blocks;
  if (auto summary = artifacts::find_latest_artifact(root, session_id, artifacts::ArtifactType::MeetingSummary)) {
    auto text = summary_text_for(session_id, *summary, speakers);
    auto excerpt = text ? summary_excerpt(*text) : std::string();
    // The header is written only with an excerpt under it; otherwise the summary block is left
    // out.
    if (!excerpt.empty()) blocks = header_ids("MeetingSummary excerpt", *summary, "Executive Summary") + "\n" + excerpt;
  }
  std::vector<todos::IpcTodoItem> items;
  std::string header = "[TodoList (none yet — a first `add` batch creates it)]";
  if (auto list = artifacts::find_latest_artifact(root, session_id, artifacts::ArtifactType::TodoList)) {
    header = header_ids("TodoList", *list, "grouped by file");
    // A payload that cannot be parsed counts as an empty list, but the header still names the
    // stored artifact and its version.
    items = todos::parse_todo_list_payload(list->payload).value_or(std::vector<todos::IpcTodoItem>{});
  }
  if (!blocks.empty()) blocks += "\n\n";
  blocks += header + "\n" + view.render(items, context_files);
  ArtifactContext context;
  // Taken from the same files and to-dos as the listing, so the signatures match what the agent is
  // shown. Note that the two functions take these arguments in opposite order. They are filled in
  // even when the template fails and the text stays empty.
  context.signatures = view.signatures(context_files, items);
  if (auto rendered = render_section_template("chat-artifact-context-section.md", {{"artifacts_blocks", blocks}})) {
    context.text = *rendered + "\n\n";
  }
  return context;
}

}  // namespace quorvil::chat_commands
