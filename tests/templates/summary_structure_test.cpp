// Which section skeleton a summary prompt gets, and the template text rules behind it.
#include <gtest/gtest.h>

#include "storage/account_scope.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "templates/prompt_templates.h"
#include "templates/summary_template_store.h"
#include "templates/summary_structure.h"
#include "templates/summary_template_text.h"

namespace quorvil::templates {
namespace {

namespace fs = std::filesystem;

class SummaryStructureTest : public ::testing::Test {
 protected:
  // The active account scope outlives a single test, so it is cleared before and after each one.
  // Both directories lie under the temporary one, and only the prompts directory is created here.
  void SetUp() override {
    env.set("QUORVIL_DATA_DIR", (dir / "data").string()).set("OPENCODE_PROMPTS_DIR", (dir / "prompts").string());
    fs::create_directories(dir / "prompts");
    storage::set_active_account_scope(std::nullopt);
  }
  void TearDown() override { storage::set_active_account_scope(std::nullopt); }
  // Besides returning the folder, this signs account 5 in. A test that needs the account's
  // templates must call it before resolving, and the scope stays active until it is changed or the
  // test ends.
  fs::path account_folder() {
    storage::set_active_account_scope(5);
    fs::path folder = dir / "data" / "user" / storage::account_scope_for_user(5);
    fs::create_directories(folder);
    return folder;
  }

  testing::TempDir dir;
  // Declared after dir, so it is destroyed first, before the directory that its values point into.
  testing::ScopedEnv env;
};

// With a start position of 0, rfind can match at the beginning only, so a prefix found later in
// the text does not count.
bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// The arguments are the locale, the language and the meeting's own template. With all three absent
// the English skeleton is the result.
TEST_F(SummaryStructureTest, LanguageDefaults) {
  const std::string english = resolve_summary_structure(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_TRUE(starts_with(english, "# Meeting Summary\n## Executive Summary\n(2-3 sentences")) << english;
  EXPECT_TRUE(english.ends_with("\n\n{{action_items}}")) << english;
  // The starter text opens with an HTML comment, and none of it may reach the prompt.
  EXPECT_EQ(english.find("<!--"), std::string::npos);

  const std::string french = resolve_summary_structure("fr", "fr", std::nullopt);
  EXPECT_TRUE(starts_with(french, summary::normalize_language_code("fr")->headings.meeting_summary + "\n")) << french;

  // Chinese without a locale gets a skeleton of its own that opens with guidance instead of a
  // heading.
  const std::string auto_chinese = resolve_summary_structure(std::nullopt, "Chinese", std::nullopt);
  EXPECT_TRUE(starts_with(auto_chinese, "Use the section order and guidance below.")) << auto_chinese;
  EXPECT_TRUE(auto_chinese.ends_with("{{action_items}}"));

  // With a locale the Auto Chinese default is never used.
  EXPECT_TRUE(starts_with(resolve_summary_structure("zh-HK", "zh-HK", std::nullopt), "# 會議摘要\n"));
  EXPECT_TRUE(starts_with(resolve_summary_structure("zh-CN", "Chinese", std::nullopt), "# 会议总结\n"));
  // An unknown language name is no error; it gets the English headings.
  EXPECT_TRUE(starts_with(resolve_summary_structure(std::nullopt, "Klingon", std::nullopt), "# Meeting Summary\n"));
}

// No value stands for a meeting template without structure text, while an empty string is a
// structure that happens to be empty. The two resolve differently below.
templates::MeetingTemplate record_with(std::optional<std::string> structure) {
  return {templates::TemplateId::builtin(templates::BuiltinTemplate::Editable), std::nullopt, false, std::move(structure),
          true};
}

TEST_F(SummaryStructureTest, MeetingTemplateComesFirst) {
  const fs::path folder = account_folder();
  // This file gives the account a template of its own, so the checks below show that the meeting's
  // template wins over it.
  testing::write_file(folder / "summary-template-quorvil-classic.md", "# Mine");
  // An empty structure is used as it stands and does not fall through to the account or to French.
  EXPECT_EQ(resolve_summary_structure("fr", "fr", record_with("")), "");
  // Meeting text is passed on unchanged, with its final newline, whereas the account's text is
  // trimmed and escaped in the next test.
  EXPECT_EQ(resolve_summary_structure(std::nullopt, std::nullopt, record_with("# Custom\n")), "# Custom\n");
  // A meeting template without structure text skips the account's template.
  EXPECT_TRUE(starts_with(resolve_summary_structure("fr", "fr", record_with(std::nullopt)),
                          summary::normalize_language_code("fr")->headings.meeting_summary));
}

TEST_F(SummaryStructureTest, AccountSelectionBeforeTheAutoChineseDefault) {
  const fs::path folder = account_folder();
  // An unedited classic starter and no catalogue: the account's selection is By topic.
  testing::write_file(folder / "summary-template-quorvil-classic.md", templates::builtin_summary_starter("en"));
  // The language alone would select the Auto Chinese skeleton, so this shows that the account's
  // selection is asked first.
  EXPECT_EQ(resolve_summary_structure(std::nullopt, "Chinese", std::nullopt),
            templates::by_topic_structure_for_prompt(std::nullopt));
  // An edited classic file is selected; above the cap it falls back to the language default.
  testing::write_file(folder / "summary-template-quorvil-classic.md", "# Edited <todos>\n");
  // The reserved tag is escaped and the final newline is dropped.
  EXPECT_EQ(resolve_summary_structure(std::nullopt, "Chinese", std::nullopt), "# Edited &lt;todos&gt;");
  // 9000 characters exceed the cap of 8192 that the Sanitizer test pins down.
  testing::write_file(folder / "summary-template-quorvil-classic.md", std::string(9000, 'x'));
  EXPECT_TRUE(starts_with(resolve_summary_structure("fr", "fr", std::nullopt),
                          summary::normalize_language_code("fr")->headings.meeting_summary));
}

TEST_F(SummaryStructureTest, SelectedCustomTemplate) {
  const fs::path folder = account_folder();
  const std::string id = "0f8c2f4e-5a7b-4c1d-9e2f-3a4b5c6d7e8f";
  // The entry has no named_file flag, so its text is looked up under the id and not as Weekly.md.
  testing::write_file(folder / "summary-templates.json",
                      R"({"selected":")" + id + R"(","custom":[{"id":")" + id + R"(","name":"Weekly","source":"blank"}]})");
  testing::write_file(folder / "summary-templates" / (id + ".md"), "# Weekly <summary>\n");
  EXPECT_EQ(resolve_summary_structure(std::nullopt, std::nullopt, std::nullopt), "# Weekly &lt;summary&gt;");
  // Signed out: the language default.
  storage::set_active_account_scope(std::nullopt);
  // The template is still on disk, but without an active scope it is not consulted.
  EXPECT_TRUE(starts_with(resolve_summary_structure(std::nullopt, std::nullopt, std::nullopt), "# Meeting Summary\n"));
}

TEST_F(SummaryStructureTest, PromptsDirectoryTemplateAndItsFallback) {
  testing::write_file(dir / "prompts" / "summary-structure-default.md",
                      "# Title\n```text\n<!-- note -->\n{{meeting_summary_heading}} for {{app_name}}\n{{action_items}}\n```\n");
  // Text outside the fence is dropped, and the note goes together with its line. The heading and
  // app name are filled in, while {{action_items}} stays as a marker in the result.
  EXPECT_EQ(render_default_summary_structure(summary::built_in_languages().front().headings),
            "# Meeting Summary for Quorvil\n{{action_items}}");
  // A fence that holds nothing but blanks counts as no template, so the built-in skeleton is used.
  testing::write_file(dir / "prompts" / "summary-structure-default.md", "```\n   \n```\n");
  EXPECT_TRUE(starts_with(render_default_summary_structure(summary::built_in_languages().front().headings), "# Meeting Summary\n"));
}

TEST(SummaryTemplateTextTest, Sanitizer) {
  // The cap is inclusive: 8192 passes and one more is refused. Text over the cap is rejected as a
  // whole, not cut.
  EXPECT_TRUE(templates::sanitize_custom_summary_template(std::string(8192, 'a')));
  EXPECT_FALSE(templates::sanitize_custom_summary_template(std::string(8193, 'a')));
  // Comments are removed before the emptiness check, so nothing is left of this text.
  EXPECT_FALSE(templates::sanitize_custom_summary_template("  <!-- only a comment -->  "));
  // Reserved tags are escaped in any letter case, opening or closing, and keep their spelling. A
  // tag with something after its name, such as <summary x>, does not match and is left alone.
  EXPECT_EQ(templates::sanitize_custom_summary_template("<Summary> a </TODOS> <summary x> <title></title> <output_locale>"),
            "&lt;Summary&gt; a &lt;/TODOS&gt; <summary x> &lt;title&gt;&lt;/title&gt; &lt;output_locale&gt;");
  // An unclosed comment swallows the rest of the text. The two spaces in the middle are those that
  // stood on either side of the removed comment.
  EXPECT_EQ(templates::sanitize_custom_summary_template("a <!-- x --> b <!-- unclosed"), "a  b");
}

TEST(SummaryTemplateTextTest, Starters) {
  const std::string en = templates::builtin_summary_starter("en");
  EXPECT_TRUE(starts_with(en, "<!-- Quorvil meeting summary template.")) << en;
  EXPECT_TRUE(en.ends_with("\n\n{{action_items}}"));
  EXPECT_EQ(templates::builtin_summary_starter("ZH-cn"), templates::builtin_summary_starter("zh-CN"));
  EXPECT_NE(templates::builtin_summary_starter("zh-CN"), en);
  // A language without a starter of its own gets the English one. Neither zh nor zh-TW is mapped
  // to the zh-CN starter.
  for (const char* other : {"zh", "pt", "zh-TW", ""}) EXPECT_EQ(templates::builtin_summary_starter(other), en) << other;
  EXPECT_EQ(templates::normalize_template_line_endings("a\r\nb\r\n"), "a\nb");
  // One final newline is removed, not all of them, so a deliberate blank line at the end survives.
  EXPECT_EQ(templates::normalize_template_line_endings("a\n\n"), "a\n");
}

TEST(PromptTemplatesTest, Fences) {
  using templates::clean_prompt_template_text;
  // The body keeps its indentation and trailing spaces; text before and after the fence is
  // ignored.
  EXPECT_EQ(clean_prompt_template_text("# T\nnote\n```text\nbody\n  two  \n```\nafter"), "body\n  two  ");
  EXPECT_EQ(clean_prompt_template_text("no fence"), std::nullopt);
  EXPECT_EQ(clean_prompt_template_text("```\nnever closed"), std::nullopt);
  // A closing fence needs at least as many backticks as the opening one, so the line of three is
  // content. Spaces after the closing fence are allowed.
  EXPECT_EQ(clean_prompt_template_text("````\n```\ninner\n````   \n"), "```\ninner");
  // Backticks followed by a word do not close the fence, while five backticks close one opened
  // with four.
  EXPECT_EQ(clean_prompt_template_text("````\na\n```` word\n`````\n"), "a\n```` word");
  EXPECT_EQ(clean_prompt_template_text("```\r\nx\r\ny\r\n```\r\n"), "x\ny");
  // An empty body is an empty string, distinct from the missing value that means no complete fence
  // was found.
  EXPECT_EQ(clean_prompt_template_text("```\n```"), "");
}

TEST(PromptTemplatesTest, Placeholders) {
  using templates::fill_template_placeholders;
  const templates::PromptVars vars = {{"message", "first"}, {"message", "second"}, {"v", "{{message}}"}};
  // The first of two equal names wins. Inserted values are not scanned again, so {{v}} yields a
  // literal {{message}}. Names must match exactly, without inner spaces, and unknown ones stay as
  // written.
  EXPECT_EQ(fill_template_placeholders("{{message}} {{message}} {{ message }} {{v}} {{other}}", vars),
            "first first {{ message }} {{message}} {{other}}");
  EXPECT_EQ(fill_template_placeholders("end {{", vars), "end {{");
  // The first {{ runs up to the next }}, so the {{message}} inside it is part of an unknown name
  // and is not filled.
  EXPECT_EQ(fill_template_placeholders("{{ never closed {{message}}", vars), "{{ never closed {{message}}");
}

}  // namespace
}  // namespace quorvil::templates
