// A chat turn's enriched prompt, byte for byte: every template present, every template
// missing (the compiled-in system prompt and each fallback), and the edge cases of the
// summary excerpt, the statuses, the template line and a meeting that cannot be prepared.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ctime>

#include "artifacts/artifact_store.h"
#include "chat_commands/enriched_prompt.h"
#include "chat_commands/prompt_sections.h"
#include "core/json.h"
#include "support/meeting_fixture.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"

namespace quorvil::chat_commands {
namespace {

namespace fs = std::filesystem;
using core::Json;

// Points at the templates in the resources folder rather than at copies, so a change to their
// wording also changes the prompt and the golden file has to follow.
const fs::path kShippedPrompts = fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts";
const fs::path kGoldens = fs::path(QUORVIL_TEST_DIR) / "fixtures" / "chat_prompt";

// A listing in the shape the agent reads, enough to show where the to-do block goes.
TodoListView plain_todo_view() {
  return {[](const std::vector<todos::IpcTodoItem>& items, const std::vector<std::string>& attached) {
            std::string text;
            // Files are numbered from one: a single "/home/u/a.docx" gives "F1 = /home/u/a.docx
            // (attached)". The line for an empty list has no newline of its own, so the two
            // newlines that the last test expects after it are added by build_artifact_context.
            for (std::size_t i = 0; i < attached.size(); ++i) text += "F" + std::to_string(i + 1) + " = " + attached[i] + " (attached)\n";
            if (items.empty()) text += "  (no to-dos yet)";
            for (const auto& item : items) text += "  [" + item.id + "] " + item.description + "\n";
            return text;
          },
          [](const std::vector<std::string>&, const std::vector<todos::IpcTodoItem>& items) {
            TodoGroupSignatures signatures;
            std::string ids;
            // Puts every to-do in one group and joins the ids with commas: t1 and t2 give
            // "GENERAL::t1,t2", and an empty list gives "GENERAL::".
            for (const auto& item : items) ids += (ids.empty() ? "" : ",") + item.id;
            signatures.emplace_back("GENERAL", "GENERAL::" + ids);
            return signatures;
          }};
}

std::string local_today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The date takes ten characters and a terminating zero, which fit in the 16 bytes.
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // Searches on from behind the inserted text, so a replacement that contains the searched text
  // isn't replaced again and the loop ends. The searched text must not be empty, as that would
  // match at every position.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

class ChatPromptTest : public sessions::MeetingStoreTest {
 protected:
  // Set in the constructor, so the variables are in place before SetUp and the test body run. The
  // sessions lie under this test's own folder, while the templates are the shared ones until
  // without_templates is called.
  ChatPromptTest() {
    m_env.set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string()).set("OPENCODE_PROMPTS_DIR", kShippedPrompts.string());
  }

  void without_templates() { m_env.set("OPENCODE_PROMPTS_DIR", (dir() / "no-prompts").string()); }

  // A meeting with two spoken lines, a summary, its summary artifact and a to-do list artifact.
  void make_full_meeting(const std::string& id, const std::string& summary) {
    make_meeting(id, storage::SessionState::Ready);
    write_realtime_transcript(id, {line("l1", "Hello everyone"), line("l2", "Budget is approved")});
    // The same summary is stored twice because the prompt draws on both places: the status test
    // below writes only this file and gets its summary status from it, while the artifact context
    // lists what the artifact store holds.
    write(folder(id) / "summary.md", summary);
    auto artifacts_root = storage::account_artifacts_dir();
    ASSERT_TRUE(artifacts::create_artifact(artifacts_root, {id, artifacts::ArtifactType::MeetingSummary, {}, {},
                                                            Json{{"summaryMarkdown", summary}}, nullptr}));
    // Json::array keeps the outer list an array; with bare braces the library would choose between
    // an array and an object by the shape of the contents.
    Json todo_payload = {{"todos", Json::array({{{"id", "t1"}, {"description", "Send the budget"}, {"status", "pending"},
                                                  {"priority", "high"}, {"taskType", "doc"}, {"createdAt", "1"}}})}};
    ASSERT_TRUE(artifacts::create_artifact(artifacts_root,
                                           {id, artifacts::ArtifactType::TodoList, {}, {}, todo_payload, nullptr}));
  }

  // Takes a turn's steps in order: artifact context, basic message, enriched prompt. The
  // attachment label is fixed, so it is in the message even when no files are given. A failure is
  // noted with EXPECT, since ASSERT can't be used in a function that returns a value, and the
  // empty text returned then fails the caller's comparison too.
  std::string prompt_for(const std::string& id, const std::vector<std::string>& files) {
    auto context = build_artifact_context(id, files, plain_todo_view());
    auto message = build_basic_message("What was decided?", {"plan.docx (application/pdf)"});
    auto prompt = build_enriched_prompt({message, context.text, files, id, "en", ""});
    EXPECT_TRUE(prompt) << prompt.error().message;
    return prompt.value_or("");
  }

  // The golden file with its folder, account folder and date filled in; artifact ids vary per run.
  std::string golden(const std::string& name) {
    auto text = replace_all(testing::read_file(kGoldens / name), "{DIR}", dir().string());
    text = replace_all(text, "{SCOPE}", storage::account_scope_for_user(kUser));
    return replace_all(text, "{TODAY}", local_today());
  }

  std::string without_artifact_ids(std::string prompt) {
    for (std::size_t at = 0; (at = prompt.find("(id=", at)) != std::string::npos;) {
      auto end = prompt.find(',', at);
      // Cuts the id up to the comma and keeps the comma: "(id=a7f3, x" becomes "(id=ID, x". The
      // step of 6 is the length of "(id=ID"; without it the search would find the text just
      // written and never end.
      prompt.replace(at, end - at, "(id=ID");
      at += 6;
    }
    return prompt;
  }

  testing::ScopedEnv m_env;
};

TEST_F(ChatPromptTest, AllTemplatesPresentGiveTheGoldenPrompt) {
  make_full_meeting("m1", "# Meeting Summary\n\n## Kurzfassung\nThe budget was approved.\n\n## Decisions\n- Budget\n");
  auto prompt = without_artifact_ids(prompt_for("m1", {"/home/u/plan.docx", "/home/u/notes.md"}));
  EXPECT_EQ(prompt, golden("all_templates.txt"));
}

TEST_F(ChatPromptTest, AllTemplatesMissingGiveTheCompiledInPromptAndFallbacks) {
  make_full_meeting("m1", "# Meeting Summary\n\n## Executive Summary\nThe budget was approved.\n");
  testing::ScopedCwd cwd(dir() / "elsewhere");
  without_templates();
  ::testing::internal::CaptureStderr();
  auto prompt = without_artifact_ids(prompt_for("m1", {}));
  // Ends the capture before the checks, so the text holds only what was written while the prompt
  // was built, and failure messages aren't swallowed.
  auto errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(prompt, golden("all_missing.txt"));
  for (const char* name : {"chat-basic-message-or-attachments.md", "chat-artifact-context-section.md",
                           "chat-context-files-section.md", "chat-session-paths-section.md",
                           "chat-summary-template-path-section.md", "chat-meeting-history-section.md"}) {
    // The newline closes the match, so a line that goes on after the name doesn't count.
    EXPECT_NE(errors.find(std::string("[prompt_templates] missing or invalid template: ") + name + "\n"),
              std::string::npos)
        << name << "\n" << errors;
  }
}

struct ExcerptCase {
  std::string summary;
  std::string excerpt;
};

TEST(ChatSummaryExcerptTest, TakesTheExecutiveSummaryOfAnyLanguageElseTheFirstLines) {
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "语";  // 600 bytes
  std::string cut;
  for (int i = 0; i < 133; ++i) cut += "语";  // 399 bytes: the 400th would split a character
  // In the first two cases the section ends at the next heading, even an indented one, and blank
  // lines inside it stay. The third has no such section: headings, participants and blank lines
  // are dropped and the other lines trimmed, giving "First line" and "second". The fifth has the
  // heading with nothing under it and falls back to the first lines as well, hence "After".
  const std::vector<ExcerptCase> cases = {
      {"# T\n## Kurzfassung\r\nErste Zeile\n  \nZweite\n## Beschlüsse\n- x\n", "Erste Zeile\n  \nZweite"},
      {"## 执行摘要\n预算已批准\n   ## 决定\n更多", "预算已批准"},
      {"# T\n## Participants\n- Ann\n- Bob\n## Notes\n\nFirst line\n# Other\n  second  \n", "First line\nsecond"},
      {"# T\n\n" + wide + "\n", cut},
      {"## Executive Summary\n\n## Decisions\nAfter", "After"},
      {"", ""},
  };
  for (const auto& [summary, excerpt] : cases) EXPECT_EQ(summary_excerpt(summary), excerpt) << summary;
}

// A summary of nullopt writes no summary file and an empty list of lines writes no transcript,
// which differs from a file with unusable content.
struct StatusCase {
  std::string name;
  std::optional<std::string> summary;
  std::vector<std::string> lines;
  std::string summary_status;
  std::string transcript_status;
};

TEST_F(ChatPromptTest, StatusesFollowTheSummaryAndTheSpokenLines) {
  // For the summary, "missing" means that a file exists but can't be used, such as an error text
  // or a short line without a heading, and "unavailable" that there is none. A transcript of blank
  // lines counts the same as no transcript.
  const std::vector<StatusCase> cases = {
      {"usable", "# Summary\nshort", {"hello"}, "present", "present"},
      {"api-error", "[APIError] model failed", {"hello"}, "missing", "present"},
      {"short-no-heading", "just a line", {"hello"}, "missing", "present"},
      {"silent", std::nullopt, {"  "}, "unavailable", "unavailable"},
      {"nothing", std::nullopt, {}, "unavailable", "unavailable"},
  };
  for (const auto& c : cases) {
    // Each case gets a meeting of its own, named after it, so no summary or transcript carries
    // over to the next.
    make_meeting(c.name, storage::SessionState::Ready);
    std::vector<storage::TranscriptLine> lines;
    for (std::size_t i = 0; i < c.lines.size(); ++i) lines.push_back(line("l" + std::to_string(i), c.lines[i]));
    if (!lines.empty()) write_realtime_transcript(c.name, lines);
    if (c.summary) write(folder(c.name) / "summary.md", *c.summary);
    auto prompt = build_enriched_prompt({"m", "", {}, c.name, "en", ""});
    ASSERT_TRUE(prompt) << c.name << ": " << prompt.error().message;
    EXPECT_NE(prompt->find("summary_status: " + c.summary_status + "\n"), std::string::npos) << c.name << *prompt;
    EXPECT_NE(prompt->find("transcript_status: " + c.transcript_status + "\n"), std::string::npos) << c.name;
  }
}

TEST_F(ChatPromptTest, SignedOutLeavesOutOnlyTheTemplateLineAndABadIdStopsTheTurn) {
  make_meeting("m1", storage::SessionState::Ready);
  auto signed_in = build_enriched_prompt({"m", "", {}, "m1", "en", ""});
  ASSERT_TRUE(signed_in);
  EXPECT_NE(signed_in->find("summary_template_path: "), std::string::npos);
  // Only the account scope changes between the two prompts, so the lost template line can be put
  // down to signing out.
  storage::set_active_account_scope(std::nullopt);
  auto signed_out = build_enriched_prompt({"m", "", {}, "m1", "en", ""});
  ASSERT_TRUE(signed_out);
  EXPECT_EQ(signed_out->find("summary_template_path"), std::string::npos);
  EXPECT_NE(signed_out->find("summary_status: unavailable\ntranscript_status: unavailable\n"), std::string::npos);
  // An id that would lead out of the sessions folder ends in an error, not in a prompt that lacks
  // its transcript.
  auto refused = build_enriched_prompt({"m", "", {}, "../m1", "en", ""});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Cannot prepare the current transcript: Invalid path: Invalid session ID");
}

TEST_F(ChatPromptTest, AMeetingWithoutArtifactsStillListsItsToDoGroups) {
  make_meeting("m2", storage::SessionState::Ready);
  auto context = build_artifact_context("m2", {"/home/u/a.docx"}, plain_todo_view());
  EXPECT_EQ(context.text,
            "[TodoList (none yet — a first `add` batch creates it)]\nF1 = /home/u/a.docx (attached)\n  (no to-dos yet)\n\n");
  EXPECT_EQ(context.signatures, (TodoGroupSignatures{{"GENERAL", "GENERAL::"}}));
  testing::ScopedCwd cwd(dir() / "elsewhere");
  without_templates();
  ::testing::internal::CaptureStderr();
  // With no files and no templates the text is empty, although the view alone would return its
  // "(no to-dos yet)" line. The capture around the call keeps the template messages out of the
  // test's output.
  EXPECT_EQ(build_artifact_context("m2", {}, plain_todo_view()).text, "");
  ::testing::internal::GetCapturedStderr();
  auto prompt = build_enriched_prompt({"m", "", {}, "m2", "en", ""});
  ASSERT_TRUE(prompt);
  // The artifact text passed in is empty, and the section still appears with a line saying so.
  EXPECT_NE(prompt->find("\n## Current Artifacts\n\n(none - no artifacts exist yet)\n"), std::string::npos);
  EXPECT_NE(prompt->find("(none)\n"), std::string::npos);
}

}  // namespace
}  // namespace quorvil::chat_commands
