// The template frozen into a meeting: how the account's selection becomes the record, the
// record's exact file form, and its strict and lenient readers.
#include <gtest/gtest.h>

#include <random>

#include "storage/account_scope.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "templates/by_topic_structure.h"
#include "templates/meeting_template.h"
#include "templates/prompt_templates.h"
#include "templates/summary_template_store.h"
#include "templates/summary_template_text.h"

namespace quorvil::templates {
namespace {

namespace fs = std::filesystem;

// Checks a meeting's template record as it is built from the account's selection, as it is parsed
// and printed, and as it is saved in a session folder. The build tests parse a catalogue with one
// custom entry, pass it on with the path of the classic file and compare the resulting text. Two
// fuzz tests feed random fragments to the parsers and to the placeholder filling. The file test
// needs an active account before it saves, and later removes it to see the refusal.
constexpr std::string_view kWeeklyId = "0f8c2f4e-5a7b-4c1d-9e2f-3a4b5c6d7e8f";

class MeetingTemplateBuildTest : public ::testing::Test {
 protected:
  fs::path anchor() const { return m_dir.path() / kClassicTemplateFileName; }
  void write(std::string_view name, const std::string& text) { testing::write_file(m_dir.path() / name, text); }
  // The catalogue lists just the Weekly entry, whatever id is selected, so passing another custom
  // id gives a selection that points at nothing.
  SummaryTemplates selecting(std::string_view id, std::string_view source = "blank") {
    auto parsed = parse_summary_templates(R"({"selected":")" + std::string(id) + R"(","custom":[{"id":")" + std::string(kWeeklyId) +
                                          R"(","name":"Weekly","source":")" + std::string(source) + R"(","named_file":true}]})");
    EXPECT_TRUE(parsed) << parsed.error().message;
    return parsed.value_or(SummaryTemplates{});
  }
  std::string built(const SummaryTemplates& templates) {
    return meeting_template_text(build_meeting_summary_template(anchor(), templates));
  }

 private:
  testing::TempDir m_dir;
};

// Quotes and escapes the text as a JSON string, so a structure of several lines can be spliced
// into an expected record.
std::string json_text(const std::string& text) { return core::Json(text).dump(); }

TEST_F(MeetingTemplateBuildTest, RecordsByteForByte) {
  const std::string topic = json_text(by_topic_structure_for_prompt(std::nullopt));
  // Editable without a classic file: no structure, action items requested.
  EXPECT_EQ(built(selecting("editable")), R"({"selected":"editable","topic":false,"structure":null,"action_items":true})");
  // By topic without its file: the built-in structure; the action items follow the classic file.
  write(kClassicTemplateFileName, "# Mine <title>\n");
  // The classic file just written has no action items marker, which is why the flag turns false
  // although the structure is the built-in one.
  EXPECT_EQ(built(selecting("byTopic")), R"({"selected":"byTopic","topic":true,"structure":)" + topic + R"(,"action_items":false})");
  // The same file now supplies the structure: angle brackets are escaped and the final line end is
  // trimmed.
  EXPECT_EQ(built(selecting("editable")),
            R"({"selected":"editable","topic":false,"structure":"# Mine &lt;title&gt;","action_items":false})");
  // A custom id the catalogue no longer lists.
  const std::string gone = "1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d";
  // The record keeps the id that was selected but otherwise equals the one for byTopic, without a
  // custom name.
  EXPECT_EQ(built(selecting(gone)), R"({"selected":")" + gone + R"(","topic":true,"structure":)" + topic + R"(,"action_items":false})");
  // A blank custom template whose file was deleted.
  EXPECT_EQ(built(selecting(kWeeklyId)), R"({"selected":")" + std::string(kWeeklyId) +
                                       R"(","custom_name":"Weekly","topic":false,"structure":null,"action_items":true})");
  // Started from By topic, file unreadable: the built-in structure.
  EXPECT_EQ(built(selecting(kWeeklyId, "byTopic")), R"({"selected":")" + std::string(kWeeklyId) +
                                                  R"(","custom_name":"Weekly","topic":true,"structure":)" + topic +
                                                  R"(,"action_items":true})");
  // The comment is removed before the text is used, which leaves the marker as the whole
  // structure.
  write("summary-templates/Weekly.md", "<!-- only a comment -->\n{{action_items}}\n");
  EXPECT_EQ(built(selecting(kWeeklyId)), R"({"selected":")" + std::string(kWeeklyId) +
                                       R"(","custom_name":"Weekly","topic":false,"structure":"{{action_items}}","action_items":true})");
}

TEST_F(MeetingTemplateBuildTest, OversizedClassicFileHasNoStructure) {
  // 4 bytes for the title line, 17 for the marker line and 9000 for the rest make the 9021 in the
  // message.
  write(kClassicTemplateFileName, "# T\n{{action_items}}\n" + std::string(9000, 'x'));
  ::testing::internal::CaptureStderr();
  const MeetingTemplate record = build_meeting_summary_template(anchor(), selecting("editable"));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("[summary_template] custom template is 9021 bytes (cap 8192)"),
            std::string::npos);
  // Text over the cap is dropped whole, not cut to 8192 bytes.
  EXPECT_EQ(record.structure, std::nullopt);
  EXPECT_TRUE(record.action_items);
}

TEST(MeetingTemplateRecordTest, ReadingIsStrict) {
  // An unknown key is ignored, and the two optional keys may be left out.
  auto lean = parse_meeting_template(R"({"selected":"byTopic","topic":true,"action_items":false,"extra":1})");
  ASSERT_TRUE(lean) << lean.error().message;
  EXPECT_EQ(lean->custom_name, std::nullopt);
  EXPECT_EQ(lean->structure, std::nullopt);
  // In turn: a missing key, a repeated key, an unknown id, an array in place of an object, and
  // text that breaks off.
  for (const char* broken : {R"({"selected":"byTopic","action_items":false})",
                             R"({"selected":"byTopic","topic":true,"topic":true,"action_items":false})",
                             R"({"selected":"classic","topic":true,"action_items":false})", R"([1])", "{"})
    EXPECT_FALSE(parse_meeting_template(broken)) << broken;
}

TEST(MeetingTemplateRecordTest, SeededFuzzNeverCrashesAndRoundTrips) {
  // The seed is fixed and the generator's sequence is set by the standard, so a failing round
  // comes back on the next run.
  std::mt19937 random(1035);
  const std::vector<std::string> fragments = {R"("selected")", R"("topic")", R"("structure")", R"("custom_name")", R"("action_items")",
                                           "true", "null", R"("byTopic")", R"("x\u0000")", "{", "}", "[", "]", ":", ",", "1e999", " "};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 16);
    for (int i = 0; i < count; ++i) text += fragments[random() % fragments.size()];
    auto record = parse_meeting_template(text);
    if (record) {
      // Random text seldom parses; when it does, printing and parsing the record again must give
      // an equal one.
      EXPECT_EQ(parse_meeting_template(meeting_template_text(*record)), *record) << text;
    }
    auto catalogue = parse_summary_templates(text);
    if (catalogue) {
      // The catalogue is compared by its printed form: a second trip through the parser must not
      // change the text.
      EXPECT_EQ(summary_templates_text(*parse_summary_templates(summary_templates_text(*catalogue))),
                summary_templates_text(*catalogue));
    }
  }
}

TEST(PromptFillFuzzTest, SeededFillsKeepTextOutsidePlaceholders) {
  std::mt19937 random(2035);
  const std::vector<std::string> fragments = {"{{", "}}", "a", "name", "{", "}", "`", "```", "\n", "\r\n", "é"};
  // The value of "a" looks like a placeholder itself. That fill's result is not compared, so it is
  // only checked for getting through.
  const PromptVars vars = {{"a", "{{name}}"}, {"name", "N"}};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 14);
    for (int i = 0; i < count; ++i) text += fragments[random() % fragments.size()];
    // Without values nothing changes; a body is always part of its document.
    EXPECT_EQ(fill_template_placeholders(text, {}), text);
    if (auto body = clean_prompt_template_text(text)) {
      EXPECT_LE(body->size(), text.size());
    }
    (void)fill_template_placeholders(text, vars);
  }
}

class MeetingTemplateFileTest : public sessions::StoreTest {};

TEST_F(MeetingTemplateFileTest, SaveLoadAndStrictRead) {
  // An account other than 0 shows that the path follows the active scope.
  storage::set_active_account_scope(7);
  const MeetingTemplate record{TemplateId::builtin(BuiltinTemplate::Editable), std::nullopt, false, std::nullopt, true};
  ASSERT_TRUE(save_meeting_summary_template(root(), "m1", record));
  const fs::path file = account_folder(7) / "m1" / "data" / "meeting-summary-template.json";
  EXPECT_EQ(testing::read_file(file), R"({"selected":"editable","topic":false,"structure":null,"action_items":true})");
  EXPECT_EQ(load_meeting_summary_template(root(), "m1"), record);
  // A session without a record gives no value.
  EXPECT_EQ(load_meeting_summary_template(root(), "m2"), std::nullopt);
  // The session id becomes part of the path, so one that would climb out of the folder is refused.
  EXPECT_EQ(save_meeting_summary_template(root(), "../x", record).error().message, "Invalid session ID");

  // The bad value stands on the second line, so the error has to give a position within the file
  // and not just say that parsing failed.
  testing::write_file(file, "{\n  \"selected\": nope}");
  testing::LogCapture logs;
  auto strict = read_meeting_summary_template(root(), "m1");
  ASSERT_FALSE(strict);
  EXPECT_NE(strict.error().message.find("line 2, column"), std::string::npos) << strict.error().message;
  // The strict reader hands its error to the caller and logs nothing. The lenient one below
  // returns no value for the same file and logs once.
  EXPECT_EQ(logs.count("Could not read the meeting summary template"), 0u);
  EXPECT_EQ(load_meeting_summary_template(root(), "m1"), std::nullopt);
  EXPECT_EQ(logs.count("Could not read the meeting summary template"), 1u);

  // The same call succeeded above with an account active, so the refusal comes from the missing
  // scope alone.
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(save_meeting_summary_template(root(), "m1", record).error().message, "not signed in: no active account scope");
}

}  // namespace
}  // namespace quorvil::templates
