// The prompt of the unified request with the shipped prompt documents: the five values it is
// filled with, the language chosen, and the passage index that reads the answer's tokens.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <regex>
#include <string>

#include "summary/reference_tags.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "workstream/language_instruction.h"
#include "workstream/unified_prompt.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;

// The shipped documents are read from the source tree, so rewording one of them can break these
// tests without a code change.
const fs::path kUnifiedPromptDocuments = fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts";

// An identity is attached only when a provider id is given, and always under "attempt-1". Tests
// that work out a speaker's reference tag must use that same pair.
storage::TranscriptLine spoken(std::string id, std::optional<std::string> speaker, std::string text,
                                std::optional<std::string> provider_id = std::nullopt) {
  storage::TranscriptLine line{.id = std::move(id), .speaker = std::move(speaker), .text = std::move(text)};
  if (provider_id) line.speaker_identity = storage::SpeakerIdentity{"attempt-1", *provider_id};
  return line;
}

// The structure carries two placeholders of its own. They belong to the template and must come
// through the prompt unfilled, which the first test below relies on.
templates::MeetingTemplate plan_template() {
  templates::MeetingTemplate choice;
  choice.structure = "## Plan\n- (what was planned)\n{{participants}}\n{{action_items}}";
  return choice;
}

class UnifiedPromptTest : public ::testing::Test {
 protected:
  // The variable is set while the fixture is built, so each test body already sees the shipped
  // documents.
  UnifiedPromptTest() : m_env("OPENCODE_PROMPTS_DIR", kUnifiedPromptDocuments.string()) {}

  testing::TempDir m_dir;
  testing::ScopedEnv m_env;
};

TEST_F(UnifiedPromptTest, HoldsTheFiveValuesAndNoOtherPlaceholders) {
  testing::write_file(m_dir / "budget.md", "Quarterly budget for Quorvil rollout");
  UnifiedPromptInput input;
  // The three lines cover three forms of label: identity and name give a tag followed by the name,
  // identity alone gives a tag followed by "Unknown speaker", and a name alone gives "[Bo]"
  // without a tag.
  input.lines = {spoken("l1", "Ana", "We ship the budget on Friday.", "s1"),
                 spoken("l2", std::nullopt, "I will send the deck.", "s2"),
                 spoken("l3", "Bo", "Agreed, see you then.")};
  // photo.png is never written to disk. It is expected only as the list entry "- photo.png", while
  // budget.md gets a heading, a page marker and its text.
  input.context_paths = {(m_dir / "budget.md").string(), (m_dir / "photo.png").string()};
  input.parsed_files = parse_context_files(input.context_paths);
  input.correction_notes_text = "CORRECTION NOTES";
  input.template_choice = plan_template();
  const auto prompt = build_unified_prompt(input);

  const std::string ana = summary::speaker_reference_tag({"attempt-1", "s1"});
  const std::string unknown = summary::speaker_reference_tag({"attempt-1", "s2"});
  for (const std::string& expected :
       {std::string("You are the meeting assistant of Quorvil."),
        "[U001] [" + ana + " Ana] We ship the budget on Friday.\n[U002] [" + unknown +
            " Unknown speaker] I will send the deck.\n[U003] [Bo] Agreed, see you then.",
        std::string("\n### budget.md\n**Page 1**\nQuarterly budget for Quorvil rollout\n- photo.png\nCORRECTION NOTES"), build_language_instruction("English", ResponseLocale::Asked),
        std::string("## Plan\n- (what was planned)\n{{participants}}\n{{action_items}}")}) {
    // Each value is searched for separately, so this proves presence but not the order of the
    // five.
    EXPECT_NE(prompt.text.find(expected), std::string::npos) << expected << "\n---\n" << prompt.text;
  }
  EXPECT_EQ(prompt.detected_language, "English");
  // The template's two placeholders are taken out first. A "{{" still left after that is a value
  // the prompt failed to fill.
  std::string rest = std::regex_replace(prompt.text, std::regex(R"(\{\{(action_items|participants)\}\})"), "");
  EXPECT_EQ(rest.find("{{"), std::string::npos) << prompt.text;
  EXPECT_EQ(summary::resolve_citation_reference(prompt.index, "U002"), "l2");
}

TEST_F(UnifiedPromptTest, LanguageFromLocaleOrTranscript) {
  UnifiedPromptInput chinese;
  // No locale is set here, so the language has to come from the Chinese text. The prompt then
  // offers the list of supported locales and asks for the chosen code in an output_locale block.
  chinese.lines = {spoken("l1", "Ana", "我们明天发布预算，请大家准备好材料。"), spoken("l2", "Bo", "好的，我来整理会议记录。")};
  chinese.template_choice = plan_template();
  auto automatic = build_unified_prompt(chinese);
  EXPECT_EQ(automatic.detected_language, "Chinese");
  EXPECT_NE(automatic.text.find(supported_locales_json()), std::string::npos);
  EXPECT_NE(automatic.text.find("<output_locale>CODE</output_locale>"), std::string::npos);

  chinese.summary_locale = "zh-CN";
  auto fixed = build_unified_prompt(chinese);
  // A fixed locale replaces detection altogether: no detected language is reported and the locale
  // list is left out of the prompt, although the transcript is the same.
  EXPECT_EQ(fixed.detected_language, std::nullopt);
  EXPECT_NE(fixed.text.find(build_language_instruction("zh-CN", ResponseLocale::Asked)), std::string::npos);
  EXPECT_EQ(fixed.text.find(supported_locales_json()), std::string::npos);
}

TEST_F(UnifiedPromptTest, WithoutItsDocumentThePromptIsEmpty) {
  // A document without a complete fence cannot be loaded.
  fs::copy(kUnifiedPromptDocuments, m_dir / "prompts", fs::copy_options::recursive);
  // Only this one document in the copy is spoiled, so the empty prompt can be put down to it
  // alone.
  testing::write_file(m_dir / "prompts" / "workstream-unified-summary-todos.md", "# unified\n\nno template\n");
  testing::ScopedEnv broken("OPENCODE_PROMPTS_DIR", (m_dir / "prompts").string());
  UnifiedPromptInput input;
  input.lines = {spoken("l1", "Ana", "hello")};
  input.template_choice = plan_template();
  ::testing::internal::CaptureStderr();
  // The failure shows only as an empty text and a line on stderr, which is why the capture has to
  // start before this call.
  EXPECT_EQ(build_unified_prompt(input).text, "");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "[prompt_templates] missing or invalid template: workstream-unified-summary-todos.md\n"),
            std::string::npos);
}

TEST_F(UnifiedPromptTest, TokensOfALongMeetingNameTheLinesShown) {
  // 12,000 lines are more than the transcript budget: the earliest are cut, and every token
  // shown reads back to the line printed under it.
  UnifiedPromptInput input;
  for (int i = 1; i <= 12000; ++i) {
    // The number i goes into both the line id and the spoken text, so a token found beside "Item
    // 7000" can be checked against "line-7000" without knowing where the cut fell.
    input.lines.push_back(spoken(fmt::format("line-{}", i), i % 2 ? "Ana" : "Bo",
                                 fmt::format("Item {} of the long review is settled.", i), i % 2 ? "s1" : "s2"));
  }
  input.template_choice = plan_template();
  const auto prompt = build_unified_prompt(input);
  ASSERT_NE(prompt.text.find("[...transcript truncated...]"), std::string::npos);
  const std::regex shown(R"(\[(U\d+)\] \[<@speaker:[0-9a-f]+> (?:Ana|Bo)\] Item (\d+) of the long review)");
  int checked = 0;
  // The search runs over the index's own text, the one the tokens are resolved against, not over
  // the whole prompt.
  for (std::sregex_iterator it(prompt.index.text.begin(), prompt.index.text.end(), shown), end; it != end; ++it) {
    EXPECT_EQ(summary::resolve_citation_reference(prompt.index, (*it)[1].str()), "line-" + (*it)[2].str());
    ++checked;
  }
  // The lower bound keeps the loop from passing with no matches at all, and the upper one confirms
  // that lines were really cut.
  EXPECT_GT(checked, 100);
  EXPECT_LT(checked, 12000);
  // Tokens are numbered from the first line shown, not the first line of the meeting. If 5,000
  // lines were shown, U001 would be line-7001, which is 12001 - 5000.
  EXPECT_EQ(summary::resolve_citation_reference(prompt.index, "U001"), fmt::format("line-{}", 12001 - checked));
}

}  // namespace
}  // namespace quorvil::workstream
