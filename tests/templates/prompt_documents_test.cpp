// The shipped prompt documents and how a template is found: the environment override, a
// source checkout, the folders beside the executable, and the compiled-in copies.
#include <gtest/gtest.h>

#include <map>

#include "support/log_capture.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "templates/chat_prompt.h"
#include "templates/prompt_templates.h"
#include "templates/summary_template_text.h"

namespace quorvil::templates {
namespace {

namespace fs = std::filesystem;

// Built from a directory the build passes in as a macro, so the tests read the documents in the
// source tree, the same ones the compiled-in copies are compared with further down.
const fs::path kShipped = fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts";

// Each placeholder gets the same text, because the rendering test asks only whether a name is
// supplied, not what it is replaced with. For example, named({"locale"}) returns one pair,
// "locale" and "value".
PromptVars named(std::initializer_list<const char*> names) {
  PromptVars vars;
  for (const char* name : names) vars.emplace_back(name, "value");
  return vars;
}

// The check runs both ways: a file in the folder without a row in the map stops the test at once,
// and a row whose file is gone shows up in the final count. Adding, renaming or removing a
// document, or changing its placeholders, therefore means editing the map too.
TEST(PromptDocumentsTest, EveryShippedDocumentRendersCompletely) {
  // Keyed by file name. An empty list marks a document that must render with no variables at all.
  const std::map<std::string, PromptVars> placeholders = {
      {"summary-structure-default.md",
       named({"app_name", "meeting_summary_heading", "executive_summary_heading", "decisions_heading",
              "outstanding_items_heading", "risks_mitigation_heading"})},
      {"chat-file-guidance-macos.md", {}},
      {"job-analysis-agent.md", {}},
      {"meeting-language-policy.md", named({"language_name", "locale", "none_bullet", "output_locale_instruction"})},
      {"meeting-language-auto-policy.md", named({"supported_locales", "output_locale_instruction"})},
      {"meeting-language-response-locale.md", named({"locale"})},
      {"workstream-parsed-context-section.md", named({"parsed_context_lines"})},
      {"context-correction-notes-injection-section.md", named({"correction_notes"})},
      {"memory-vocabulary-context.md", named({"vocabulary_json"})},
      {"memory-vocabulary-scoring.md", {}},
      {"screenshot-review.md", {}},
      {"screenshot-glossary.md", {}},
      {"context-correction-notes-generation.md",
       named({"reference_documents_section", "truncated_notice", "transcript_text"})},
      {"task-extractor-llm.md", named({"transcript"})},
      {"workstream-rebuild-citations.md", named({"summary", "transcript"})},
      {"workstream-structured-summary.md", named({"summary_json"})},
      {"workstream-todos-recorrect.md",
       named({"lang_instruction", "existing_todos_to_preserve_section",
              "parsed_context_section_and_optional_correction_notes", "transcript_text"})},
      {"workstream-todos-recorrect-existing-todos-section.md", named({"items"})},
      {"workstream-todos-recorrect-existing-human-only-section.md", named({"items"})},
      {"workstream-unified-summary-todos.md",
       named({"app_name", "lang_instruction", "parsed_context_section_and_optional_correction_notes", "transcript_text",
              "summary_structure"})},
      {"workstream-summary-recorrect.md",
       named({"lang_instruction", "prior_summary_for_style_anchor_section",
              "parsed_context_section_and_optional_correction_notes", "transcript_text", "summary_structure"})},
      {"workstream-summary-recorrect-prior-summary-section.md", named({"prior_summary"})},
      {"speaker-summary-regeneration.md",
       named({"lang_instruction", "current_summary", "parsed_context_section_and_optional_correction_notes",
              "transcript_text", "summary_structure"})},
      {"workstream-todo-file-assignment.md", named({"unbound_todos", "attached_files"})},
      {"workstream-summary.md",
       named({"lang_instruction", "transcript_text", "todo_lines_or_none",
              "parsed_context_section_and_optional_correction_notes", "summary_structure"})},
      {"chat-basic-message-or-attachments.md", named({"base_message", "attachments_section"})},
      {"chat-artifact-context-section.md", named({"artifacts_blocks"})},
      {"chat-context-files-section.md", named({"context_files_body"})},
      {"chat-session-paths-section.md",
       named({"session_dir", "transcript_path", "summary_path", "todos_path", "output_dir", "backup_dir",
              "artifacts_dir", "summary_status", "transcript_status", "summary_template_line"})},
      {"chat-summary-template-path-section.md", named({"summary_template_path"})},
      {"chat-meeting-history-section.md", named({"today", "sessions_root"})},
      {"chat-attached-files-suffix.md", named({"prompt", "file_path_bullets"})},
      {"chat-uploaded-transcript-suffix.md", named({"prompt", "transcript_blocks_joined_with_separator"})},
      {"chat-uploaded-transcription-warnings-suffix.md", named({"prompt", "warning_bullets"})},
      {"chat-todo-ops-retry.md", named({"reason", "snapshot"})},
      {"chat-session-title-generation.md", named({"user_message", "assistant_reply"})},
      {"chat-enriched-system-prompt.md",
       named({"app_name", "message", "artifacts_section", "context_files_section", "meeting_history_section",
              "session_paths_section", "skill_instructions_section", "platform_file_guidance"})},
      {"session-execute-todo-meeting-context-section.md", named({"meeting_summary"})},
      {"session-execute-todo-all-tasks-section.md", named({"todo_list_with_status_markers"})},
      {"session-execute-todo-session-paths-section.md", named({"session_dir", "backup_dir", "output_dir"})},
      {"session-execute-todo-file-operation-rules-section.md", {}},
      {"session-execute-todo-pptx-notes-section.md", named({"todo_for_notes"})},
      {"session-execute-todo-task-section-with-targets.md", named({"todo_description", "target_file_bullets"})},
      {"session-execute-todo-task-section-no-targets.md", named({"todo_description"})},
      {"session-execute-todo-composite.md", named({"sections_joined"})},
      {"session-execute-batched-todos-task-section.md", named({"todo_count", "target_file", "todo_list_with_ids"})},
      {"session-execute-batched-todos-pptx-notes-section.md", {}},
      {"session-execute-batched-todos-pipeline-hint.md", {}},
      {"session-execute-batched-todos-repair.md", named({"target_file", "todo_list_with_ids"})},
      {"skills-resolver-document-section.md", named({"skill_name", "scripts_path", "python_command", "skill_md"})},
      {"skills-resolver-pptx-slide-notes.md", {}},
      {"skills-executor-generic.md",
       named({"skill_name", "task_description", "target_files_debug", "priority_debug", "skill_description"})},
      {"skills-executor-file-edit.md", named({"skill_name", "task_description", "files_block"})},
      {"skills-executor-retry-editplan.md", named({"task_description", "newline_joined_file_paths"})},
      {"select-execution-screenshots.md", named({"tasks", "index"})},
      {"execute-screenshots.md", named({"references"})},
  };
  int rendered = 0;
  // The iterator doesn't descend into subfolders and gives entries in no set order, so each
  // message below carries the document's name. A subfolder would count as an entry and fail the
  // map check.
  for (const auto& entry : fs::directory_iterator(kShipped)) {
    const std::string name = entry.path().filename();
    // Has to stop the test rather than just record a failure: at() on the next line throws for a
    // name the map lacks.
    ASSERT_TRUE(placeholders.contains(name)) << "no placeholders known for " << name;
    auto body = render_prompt_template(testing::read_file(entry.path()), placeholders.at(name));
    ASSERT_TRUE(body) << name;
    // The markers are removed from a copy, so a failure can still print the body exactly as it was
    // rendered.
    std::string rest = *body;
    // These two markers may stay in a finished document. Each one is erased wherever it occurs, so
    // "a{{participants}}b" becomes "ab", and any "{{" found afterwards belongs to a placeholder
    // that was not filled.
    for (std::string_view marker : {"{{action_items}}", "{{participants}}"})
      for (std::size_t at; (at = rest.find(marker)) != std::string::npos;) rest.erase(at, marker.size());
    EXPECT_EQ(rest.find("{{"), std::string::npos) << name << ":\n" << *body;
    ++rendered;
  }
  // File names in one folder are unique and each was found in the map, so equal counts mean that
  // the folder and the map hold the same names. The cast avoids comparing a signed number with an
  // unsigned one.
  EXPECT_EQ(rendered, static_cast<int>(placeholders.size()));
}

// Compares whole contents, so a change of even one space in one of these three documents has to be
// made in its compiled-in copy as well.
TEST(PromptDocumentsTest, CompiledInCopiesEqualTheShippedFiles) {
  EXPECT_EQ(testing::read_file(kShipped / "summary-structure-default.md"), default_summary_structure_document());
  EXPECT_EQ(testing::read_file(kShipped / kChatFileGuidanceName), chat_file_guidance_document());
  EXPECT_EQ(testing::read_file(kShipped / kChatSystemPromptName), chat_system_prompt_document());
}

// Members are built in the order they are declared: m_dir must stay above m_cwd, whose constructor
// takes its path. They are destroyed the other way round, so m_cwd goes before the folder it
// refers to.
class PromptLookupTest : public ::testing::Test {
 protected:
  // The override starts without a value, so a variable set in the developer's own shell can't
  // change which template is found.
  PromptLookupTest() : m_cwd(m_dir.path()) { m_env.set("OPENCODE_PROMPTS_DIR", std::nullopt); }
  fs::path dir() const { return m_dir.path(); }
  // Wraps the body in a heading and a fenced text block. The tests expect the bare body back,
  // which also shows that loading drops the heading, the fence and the last line break.
  void write(const fs::path& path, const std::string& body) { testing::write_file(path, "# Doc\n```text\n" + body + "\n```\n"); }
  testing::ScopedEnv m_env;

 private:
  testing::TempDir m_dir;
  testing::ScopedCwd m_cwd;
};

// Files are added from the last place searched to the first and none is removed, so each new
// answer proves that the newer folder goes ahead of the older one.
TEST_F(PromptLookupTest, CandidatesInOrder) {
  write(dir() / "opencode-prompts" / "t.md", "plain checkout");
  EXPECT_EQ(load_prompt_template("t.md"), "plain checkout");
  write(dir() / "resources" / "opencode-prompts" / "t.md", "repository folder");
  EXPECT_EQ(load_prompt_template("t.md"), "repository folder");
  // The override wins when it holds the file, and is passed over when it does not.
  m_env.set("OPENCODE_PROMPTS_DIR", (dir() / "override").string());
  fs::create_directories(dir() / "override");
  EXPECT_EQ(load_prompt_template("t.md"), "repository folder");
  write(dir() / "override" / "t.md", "override");
  // Goes through the rendering call instead of the loading one, to show that both find the
  // override.
  EXPECT_EQ(render_prompt_template_vars("t.md", {}), "override");
  // A folder named like the template stops the search.
  fs::create_directories(dir() / "override" / "u.md");
  // A readable document further down the order. If the search went on past the folder, this text
  // would be loaded and the last check on "u.md" would fail.
  write(dir() / "opencode-prompts" / "u.md", "later");
  // The finder returns a path that exists without asking whether it is a regular file; only
  // loading it then comes back empty.
  EXPECT_EQ(find_prompt_template_path("u.md"), dir() / "override" / "u.md");
  EXPECT_EQ(load_prompt_template("u.md"), std::nullopt);
  EXPECT_EQ(render_prompt_template_vars("none.md", {}), std::nullopt);
}

// The temporary folder starts without either chat document, so the first rendering has to use both
// embedded copies. The log capture must exist before that call to see its messages.
TEST_F(PromptLookupTest, ChatPromptFallsBackToTheCompiledInCopy) {
  testing::LogCapture logs;
  const std::string prompt = render_chat_enriched_prompt({{"app_name", "Quorvil"}, {"message", "Hello there"}});
  EXPECT_TRUE(prompt.starts_with("You are Quorvil, an assistant that helps users get work done.")) << prompt;
  EXPECT_TRUE(prompt.ends_with("## User Message\n\nHello there")) << prompt;
  EXPECT_NE(prompt.find("<!-- needs_user_input -->"), std::string::npos);
  // One message for each document that fell back: this counts the system prompt's, the next line
  // the file guidance's.
  EXPECT_EQ(logs.count("Chat template missing; using embedded template filename=chat-enriched-system-prompt.md"), 1u);
  EXPECT_EQ(logs.count("filename=chat-file-guidance-macos.md"), 1u);

  // The files appear after a rendering that fell back, and the next call must pick them up, so the
  // earlier fallback may not be remembered.
  write(dir() / "opencode-prompts" / std::string(kChatSystemPromptName), "{{platform_file_guidance}}|{{message}}");
  write(dir() / "opencode-prompts" / std::string(kChatFileGuidanceName), "files {{message}}");
  // Text put in for a placeholder is not searched for placeholders again. The guidance keeps its
  // literal "{{message}}", while the prompt's own one becomes "m"; a second pass would give "files
  // m|m".
  EXPECT_EQ(render_chat_enriched_prompt({{"message", "m"}}), "files {{message}}|m");
}

}  // namespace
}  // namespace quorvil::templates
