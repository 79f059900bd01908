#include "chat_commands/enriched_prompt.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>
#include <mutex>
#include <optional>

#include "chat_commands/prompt_sections.h"
#include "core/log.h"
#include "core/text.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "templates/chat_prompt.h"
#include "templates/summary_template_store.h"
#include "templates/summary_usability.h"
#include "templates/template_migrations.h"
#include "todos/meeting_markdown.h"
#include "todos/todo_store.h"

namespace quorvil::chat_commands {
namespace {

namespace fs = std::filesystem;

// Words the agent reads in the paths section. The defaults stand when the speaker state could not
// be loaded or has nothing to report.
struct MeetingStatuses {
  std::string summary = "unavailable";
  std::string transcript = "unavailable";
};

// "missing" means there is speech but no usable summary. Lines of blanks and no summary leave both
// values "unavailable"; a usable summary without any spoken line gives "present" for the summary
// and "unavailable" for the transcript.
MeetingStatuses statuses_of(const storage::StorageResult<speaker_evidence::SpeakerState>& state) {
  MeetingStatuses statuses;
  if (!state) return statuses;
  bool spoken = false;
  for (const auto& line : state->lines) {
    if (!core::trim(line.text).empty()) {
      spoken = true;
      break;
    }
  }
  if (state->summary_text && templates::is_usable_summary_text(*state->summary_text)) {
    statuses.summary = "present";
  } else if (spoken) {
    statuses.summary = "missing";
  }
  if (spoken) statuses.transcript = "present";
  return statuses;
}

// Writes todos.md from data/todos.json when todos.md is missing; the outcome is not needed.
void ensure_todos_markdown(const storage::StorageRoot& root, std::string_view session_id) {
  std::error_code ec;
  if (fs::exists(storage::session_dir_path(root, session_id) / "todos.md", ec) || ec) return;
  if (!fs::exists(storage::todos_json_path(root, session_id), ec)) return;
  if (auto items = todos::read_session_todos(root, session_id)) (void)todos::write_todos_markdown(root, session_id, *items);
}

std::optional<fs::path> selected_summary_template(const std::string& language) {
  // Held through both migrations and the selection, so that no other holder of this lock sees the
  // template files between two steps.
  std::lock_guard lock(templates::summary_template_lock());
  auto user = storage::active_account_scope();
  // The template path lies in the signed-in user's folder, so with nobody signed in there is none
  // and the prompt goes without that line.
  if (!user) return std::nullopt;
  auto classic = storage::user_data_dir() / storage::account_scope_for_user(*user) / templates::kClassicTemplateFileName;
  templates::migrate_builtin_template_names(classic);
  auto migrated = templates::migrate_custom_template_filenames(classic);
  if (!migrated) {
    core::log::warn("prompt_templates", "Could not migrate custom summary template filenames",
                    {{"error", migrated.error().message}});
  }
  // A failed filename migration has only been logged; the selection then runs without the
  // migration's result.
  auto path = migrated ? templates::ensure_selected_template_file(classic, *migrated, language)
                       : templates::ensure_selected_template_file(classic, language);
  if (!path) return std::nullopt;
  return *path;
}

std::string summary_template_line(const std::string& language) {
  auto path = selected_summary_template(language);
  if (!path) return {};
  auto rendered = render_section_template("chat-summary-template-path-section.md",
                                          {{"summary_template_path", core::sanitize_utf8(path->native())}});
  if (!rendered || core::trim(*rendered).empty()) return {};
  auto end = rendered->find_last_not_of(" \t\r\n\f\v");
  // Starts with a line break and ends without one because the fallback text of the paths section
  // puts it straight after the summary status: an empty string leaves no blank line there, and a
  // filled one begins a line of its own.
  std::string line = "\n";
  line.append(*rendered, 0, end + 1);
  return line;
}

std::string text_of(const fs::path& path) { return core::sanitize_utf8(path.native()); }

std::string context_files_section(const std::vector<std::string>& files) {
  // Numbering starts at 1: a.txt and b.txt give "1. a.txt" and "2. b.txt" on two lines. An empty
  // list is spelled out as "(none)", so the section is not left blank.
  std::string body = files.empty() ? "(none)" : "";
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) body.push_back('\n');
    body += fmt::format("{}. {}", i + 1, files[i]);
  }
  auto rendered = render_section_template("chat-context-files-section.md", {{"context_files_body", body}});
  return rendered.value_or(body) + "\n";
}

std::string session_paths_section(const fs::path& session_dir, const MeetingStatuses& statuses,
                                  const std::string& template_line) {
  // The fallback below reads these entries by position, vars[0] to vars[6], so an entry inserted
  // or moved among them would put values under the wrong labels.
  templates::PromptVars vars = {{"session_dir", text_of(session_dir)},
                                {"transcript_path", text_of(session_dir / "transcript.md")},
                                {"summary_path", text_of(session_dir / "summary.md")},
                                {"todos_path", text_of(session_dir / "todos.md")},
                                {"output_dir", text_of(session_dir / "output")},
                                {"backup_dir", text_of(session_dir / "backup")},
                                {"artifacts_dir", text_of(storage::account_artifacts_dir())},
                                {"summary_status", statuses.summary},
                                {"transcript_status", statuses.transcript},
                                {"summary_template_line", template_line}};
  if (auto rendered = render_section_template("chat-session-paths-section.md", vars)) return *rendered + "\n";
  return fmt::format(
      "session_dir: {}\ntranscript_path: {}\nsummary_path: {}\ntodos_path: {}\noutput_dir: {}\nbackup_dir: {}\n"
      "artifacts_dir: {}\nsummary_status: {}{}\ntranscript_status: {}\n",
      vars[0].second, vars[1].second, vars[2].second, vars[3].second, vars[4].second, vars[5].second, vars[6].second,
      statuses.summary, template_line, statuses.transcript);
}

std::string local_today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's struct, so turns on different threads do not share a buffer.
  // The date is that of the machine's time zone, not UTC.
  localtime_r(&now, &local);
  return fmt::format("{:%Y-%m-%d}", local);
}

std::string meeting_history_section(const storage::StorageRoot& root) {
  auto today = local_today();
  auto sessions_root = text_of(storage::scoped_sessions_root_or_unscoped(root));
  if (auto rendered = render_section_template("chat-meeting-history-section.md",
                                              {{"today", today}, {"sessions_root", sessions_root}})) {
    return *rendered + "\n";
  }
  return fmt::format(
      "## Meeting History\nToday: {}. Past meetings: one folder each under {}; a folder is a real meeting only if it "
      "contains summary.md. Titles live in each session.json \"name\" field (folder names may be stale). To answer "
      "questions about past meetings: search titles in */session.json under that root, then grep/read matching "
      "summary.md (avoid transcript.md — large). Titles/summaries use the meeting's language; try search terms in "
      "both languages if they differ.\n",
      today, sessions_root);
}

}  // namespace

core::Result<std::string> build_enriched_prompt(const EnrichedPromptInputs& in) {
  // The text for no artifacts is written out, so the agent reads that there are none instead of
  // meeting an empty heading.
  std::string artifacts = in.artifact_text.empty()
                              ? "\n## Current Artifacts\n\n(none - no artifacts exist yet)\n"
                              : "\n## Current Artifacts\n\n" + in.artifact_text + "\n";
  auto files = context_files_section(in.context_files);
  auto root = storage::resolve_sessions_root();
  // Loading the speaker state validates the id and verifies the speaker history, rewriting
  // its verified snapshot when needed; the same state gives the statuses.
  if (auto checked = storage::checked_session_dir_path(root, in.session_id); !checked) {
    return core::fail("Cannot prepare the current transcript: " + checked.error().message());
  }
  // Declared outside the if because speakers may point into it until the prompt is done. The
  // caller's state is used only when it belongs to the same session; another meeting's would give
  // the wrong statuses.
  std::optional<TurnSpeakerState> own;
  TurnSpeakerState* speakers = in.speakers;
  if (!speakers || speakers->session_id() != in.session_id) speakers = &own.emplace(root, in.session_id);
  const auto& state = speakers->get();
  // A meeting without its files yet, or one out of reach while nobody is signed in, has no
  // transcript to prepare; every other failure stops the turn.
  if (!state && !state.error().is_not_found() &&
      state.error().kind() != storage::SessionStorageError::Kind::NotSignedIn) {
    return core::fail("Cannot prepare the current transcript: " + state.error().message());
  }
  ensure_todos_markdown(root, in.session_id);
  auto session_dir = storage::session_dir_path(root, in.session_id);
  auto statuses = statuses_of(state);
  auto paths = session_paths_section(session_dir, statuses, summary_template_line(in.language));
  auto history = meeting_history_section(root);
  auto skills = in.skill_instructions.empty() ? std::string() : "\n" + in.skill_instructions + "\n";
  auto prompt = templates::render_chat_enriched_prompt(templates::PromptVars{{"app_name", "Quorvil"},
                                                        {"artifacts_section", artifacts},
                                                        {"context_files_section", files},
                                                        {"session_paths_section", paths},
                                                        {"meeting_history_section", history},
                                                        {"skill_instructions_section", skills},
                                                        {"message", in.message}});
  // An empty render counts as a failed one: the same sections are then joined directly, with the
  // message last.
  if (!prompt.empty()) return prompt;
  return fmt::format("{}\n{}\n{}\n{}\n{}\n\n{}", artifacts, files, paths, history, skills, in.message);
}

}  // namespace quorvil::chat_commands
