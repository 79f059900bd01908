// The account's summary template commands through the dispatcher: listing, creating,
// selecting, opening and revealing, and switching the action items.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/wait.h"
#include "template_commands/template_command_fixture.h"
#include "templates/by_topic_structure.h"
#include "templates/summary_template_text.h"

namespace quorvil::template_commands {
namespace {

namespace fs = std::filesystem;
using core::Json;

// Drives the summary template commands by name through the harness and checks both the answers and
// what they leave in the account folder. The helpers read the catalogue summary-templates.json and
// list the summary-templates folder beside it, so a test can set what a command returned against
// what was stored. Account 0 is active and the interface language is pt-BR before each test body
// runs; tests that need another state change it first. The action items tests add a helper that
// creates a template, which also selects it, and then overwrites its file with the text under
// test.
constexpr std::string_view kUnknownId = "1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d";

class SummaryTemplateCommandsTest : public TemplateCommandTest {
 protected:
  fs::path custom(std::string_view name) const { return account() / "summary-templates" / name; }
  std::string catalogue() const { return testing::read_file(account() / "summary-templates.json"); }
  // A folder that does not exist yet gives an empty list, where the iterator would throw. The
  // names are sorted because directory iteration has no defined order.
  std::vector<std::string> custom_folder() const {
    std::vector<std::string> names;
    if (!fs::exists(account() / "summary-templates")) return names;
    for (const auto& entry : fs::directory_iterator(account() / "summary-templates")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Goes through value(), so a refused creation fails the test; cases that expect a refusal call
  // error() instead.
  Json create(const std::string& name, const std::string& source) {
    return value("create_summary_template", {{"name", name}, {"source", source}});
  }
};

TEST_F(SummaryTemplateCommandsTest, FreshStoreThenCreatingWeeklyFromByTopicInPortuguese) {
  EXPECT_EQ(value("get_summary_templates").dump(), R"({"selected":"byTopic","custom":[]})");

  const Json answer = create(" Weekly ", "byTopic");
  ASSERT_TRUE(answer.is_object());
  // True here because the recording xdg-open is found on PATH.
  EXPECT_EQ(answer["editorOpened"], true);
  const fs::path file = custom("Weekly.md");
  EXPECT_EQ(testing::read_file(file), templates::localized_by_topic_starter("pt-BR"));
  // The id is generated, so it is taken from the answer and spliced into the expected catalogue.
  const std::string id = answer["templates"]["custom"][0]["id"];
  // The same id stands under "selected" and in the entry, since creating a template also selects
  // it. The name was sent as " Weekly " and is stored without its outer spaces, as is the file
  // name.
  EXPECT_EQ(catalogue(), R"({"selected":")" + id + R"(","custom":[{"id":")" + id +
                             R"(","name":"Weekly","source":"byTopic","named_file":true}]})");
  EXPECT_EQ(answer["templates"].dump(), catalogue());
  EXPECT_EQ(value("get_summary_templates").dump(), catalogue());
  // The part before the bar is the opener's argument count, so this also shows that the path was
  // passed as one single argument.
  EXPECT_EQ(opened(), std::vector<std::string>{"1|" + file.string()});
  EXPECT_EQ(custom_folder(), std::vector<std::string>{"Weekly.md"});
}

TEST_F(SummaryTemplateCommandsTest, RefusedNamesWriteNothing) {
  create("Weekly", "blank");
  // Put on disk behind the store's back: the catalogue does not list it, yet its name must count
  // as taken.
  testing::write_file(custom("Left over.md"), "someone's file");
  const std::string before = catalogue();
  struct Case {
    const char* name;
    const char* code;
  };
  // The name is tidied before it is compared: "  Weekly.md " loses its spaces and its extension
  // and so collides with Weekly. The two "quorvil (...)" names are refused although no listed
  // template or file here bears them.
  const Case cases[] = {
      {"Weekly", "summary_template_name_exists"},       {"  Weekly.md ", "summary_template_name_exists"},
      {"quorvil (classic)", "summary_template_name_exists"}, {"quorvil (topic).md", "summary_template_name_exists"},
      {"a:b", "summary_template_invalid_name"},          {"   ", "summary_template_invalid_name"},
      {"LPT1", "summary_template_invalid_name"},         {"Left over", "summary_template_name_exists"},
  };
  for (const Case& c : cases) {
    // The refusal carries a code, not a sentence, and the checks after it prove that neither the
    // catalogue nor the folder changed on the way.
    EXPECT_EQ(error("create_summary_template", {{"name", c.name}, {"source", "editable"}}), c.code) << c.name;
    EXPECT_EQ(catalogue(), before) << c.name;
    EXPECT_EQ(custom_folder(), (std::vector<std::string>{"Left over.md", "Weekly.md"})) << c.name;
  }
  EXPECT_EQ(testing::read_file(custom("Left over.md")), "someone's file");
  // Differing only in letter case from the reserved name passes.
  EXPECT_TRUE(create("Quorvil (classic)", "blank").is_object());
  // The bridge refuses a source outside the three.
  EXPECT_FALSE(call("create_summary_template", {{"name", "X"}, {"source", "plain"}}).ok);
}

TEST_F(SummaryTemplateCommandsTest, StartingTextsFollowTheInterfaceLanguage) {
  set_language("zh-HK");
  create("A", "editable");
  EXPECT_EQ(testing::read_file(custom("A.md")), templates::builtin_summary_starter("zh-HK"));
  // Language tags match whatever their letter case: "PT-br" gives the same text as "pt-BR".
  set_language("PT-br");
  create("B", "byTopic");
  EXPECT_EQ(testing::read_file(custom("B.md")), templates::localized_by_topic_starter("pt-BR"));
  // For zh-TW the by topic start is expected to equal the built-in structure.
  set_language("zh-TW");
  create("C", "byTopic");
  EXPECT_EQ(testing::read_file(custom("C.md")), templates::builtin_by_topic_structure());
  create("D", "blank");
  EXPECT_EQ(testing::read_file(custom("D.md")), "");
}

TEST_F(SummaryTemplateCommandsTest, WithoutAnOpenerTheTemplateIsStillCreated) {
  // Must come before the creation, since opening the editor is part of that command.
  without_opener();
  ::testing::internal::CaptureStderr();
  const Json answer = create("Weekly", "blank");
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  // A failed opening does not undo or refuse the creation: it goes to stderr and into this flag,
  // while the template stays stored and selected.
  EXPECT_EQ(answer["editorOpened"], false);
  EXPECT_NE(stderr_text.find("Failed to open the new summary template: "), std::string::npos) << stderr_text;
  EXPECT_EQ(value("get_summary_templates")["selected"], answer["templates"]["selected"]);
  EXPECT_TRUE(fs::exists(custom("Weekly.md")));
  // Here opening is the whole request, so the same failure becomes the command's error.
  EXPECT_TRUE(error("open_summary_template").starts_with("Failed to open summary template: "));
}

TEST_F(SummaryTemplateCommandsTest, SignedOut) {
  // Without an account the two reading commands still answer with defaults, while each command
  // that would change, open or reveal something is refused.
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(value("get_summary_templates").dump(), R"({"selected":"byTopic","custom":[]})");
  EXPECT_EQ(value("get_summary_template_action_items"), true);
  EXPECT_EQ(error("set_summary_template", {{"id", "editable"}}), "Not signed in");
  EXPECT_EQ(error("open_summary_template"), "Not signed in");
  EXPECT_EQ(error("reveal_summary_template"), "Not signed in");
  EXPECT_EQ(error("set_summary_template_action_items", {{"value", false}}), "Not signed in");
  EXPECT_EQ(error("create_summary_template", {{"name", "A"}, {"source", "blank"}}), "Not signed in");
}

TEST_F(SummaryTemplateCommandsTest, SelectingTemplates) {
  // The id is well formed but not listed. The check comes before any write, so the catalogue file
  // is not even created.
  EXPECT_EQ(error("set_summary_template", {{"id", kUnknownId}}), "Summary template does not exist");
  EXPECT_FALSE(fs::exists(account() / "summary-templates.json"));
  EXPECT_TRUE(value("set_summary_template", {{"id", "editable"}}).is_null());
  EXPECT_EQ(catalogue(), R"({"selected":"editable","custom":[]})");
  // A built-in id may also arrive as an object with the name as its key and null as its value; it
  // is stored in the plain string form all the same.
  EXPECT_TRUE(value("set_summary_template", {{"id", Json{{"byTopic", nullptr}}}}).is_null());
  EXPECT_EQ(catalogue(), R"({"selected":"byTopic","custom":[]})");
  // "classic" is no known id form at all, so reading the arguments fails with a different message
  // from that of a well-formed id that is not listed.
  auto refused = call("set_summary_template", {{"id", "classic"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error_text().find("data did not match any variant of untagged enum TemplateId"), std::string::npos)
      << refused.error_text();
}

TEST_F(SummaryTemplateCommandsTest, OpenAndRevealTheSelectedCustomTemplate) {
  // A fresh account has the built-in byTopic selected, and these two commands work on custom
  // templates only.
  EXPECT_EQ(error("open_summary_template"), "Select a custom template to edit.");
  EXPECT_EQ(error("reveal_summary_template"), "Select a custom template to edit.");
  create("Weekly", "blank");
  // Creating has already logged one opening. This call adds the second and revealing adds the
  // third, which is the count awaited below.
  EXPECT_EQ(value("open_summary_template"), custom("Weekly.md").string());
  EXPECT_TRUE(value("reveal_summary_template").is_null());
  // Without a file manager on the bus, the folder is opened.
  EXPECT_TRUE(testing::wait_until([&] { return opened().size() == 3; }));
  // The expected folder is made canonical, so a symbolic link in the temporary path does not spoil
  // the comparison.
  EXPECT_EQ(opened().back(), "1|" + fs::canonical(account() / "summary-templates").string());
  // The catalogue still lists and selects the template, so both commands have to look for the file
  // itself.
  fs::remove(custom("Weekly.md"));
  EXPECT_EQ(error("open_summary_template"), "Summary template file is missing");
  EXPECT_EQ(error("reveal_summary_template"), "Summary template file is missing");
}

class ActionItemsTest : public SummaryTemplateCommandsTest {
 protected:
  // The switch acts on the selected template, so creation has to come first; the text is then
  // written straight to the file, without a command.
  void select_custom_with(const std::string& text) {
    create("Mine", "blank");
    testing::write_file(custom("Mine.md"), text);
  }
  std::string text() { return testing::read_file(custom("Mine.md")); }
  // The command resolves with null. A refusal is reported by value() as well, with its error text.
  bool set(bool on) { return value("set_summary_template_action_items", {{"value", on}}).is_null(); }
  struct timespec modified() {
    // Starts zeroed, so if stat fails the time is 0 and a comparison with 1000 fails instead of
    // passing by chance.
    struct stat status{};
    ::stat(custom("Mine.md").c_str(), &status);
    return status.st_mtim;
  }
  // A modification time far in the past, so that any rewrite shows.
  void age_file() {
    // The first entry is the access time, the second the modification time that modified() reads.
    struct timespec times[2] = {{1000, 0}, {1000, 0}};
    ::utimensat(AT_FDCWD, custom("Mine.md").c_str(), times, 0);
  }
};

TEST_F(ActionItemsTest, GermanStarterGetsItsMarkerBackWhereItStood) {
  // The interface language is pt-BR here, so recognising the German starter cannot depend on the
  // current language. Being recognised, it gets the marker back in its old place, not at the end.
  select_custom_with(templates::remove_action_items_marker(templates::builtin_summary_starter("de")));
  EXPECT_EQ(value("get_summary_template_action_items"), false);
  ASSERT_TRUE(set(true));
  EXPECT_EQ(text(), templates::builtin_summary_starter("de"));
  EXPECT_EQ(value("get_summary_template_action_items"), true);
}

TEST_F(ActionItemsTest, EditedTextGetsTheMarkerAppended) {
  // Trailing blanks and empty lines are trimmed before the marker is added: "- point \t\n\n\n"
  // becomes "- point", one empty line, then the marker and a line end.
  select_custom_with("# Mine\n- point \t\n\n\n");
  ::chmod(custom("Mine.md").c_str(), 0640);
  ASSERT_TRUE(set(true));
  EXPECT_EQ(text(), "# Mine\n- point\n\n{{action_items}}\n");
  struct stat status{};
  ::stat(custom("Mine.md").c_str(), &status);
  // The rewrite must keep the file's permissions, not fall back to the defaults for a new file.
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  ASSERT_TRUE(set(false));
  // Switching off takes the separating empty line away with the marker, but the blanks trimmed
  // earlier do not come back.
  EXPECT_EQ(text(), "# Mine\n- point\n");
}

TEST_F(ActionItemsTest, NothingToChangeWritesNothing) {
  select_custom_with("# Mine\n{{action_items}}\n");
  age_file();
  ASSERT_TRUE(set(true));
  EXPECT_EQ(modified().tv_sec, 1000);
  // Writing the file renews its time, so it has to be aged again before the second half.
  testing::write_file(custom("Mine.md"), "# Mine\n- x\n");
  age_file();
  ASSERT_TRUE(set(false));
  EXPECT_EQ(modified().tv_sec, 1000);
}

TEST_F(ActionItemsTest, SwitchingOffRewritesCrlfAsLf) {
  // There is no marker to remove, yet the file is rewritten, because the text with normalised line
  // ends differs from what is on disk.
  select_custom_with("# Mine\r\n- x\r\n");
  ASSERT_TRUE(set(false));
  EXPECT_EQ(text(), "# Mine\n- x\n");
}

TEST_F(ActionItemsTest, BuiltinFilesAreCreatedInTheInterfaceLanguage) {
  value("set_summary_template", {{"id", "editable"}});
  // No classic file exists yet; switching off creates it from the pt-BR starter without its
  // marker, and switching on again restores the full starter.
  ASSERT_TRUE(set(false));
  EXPECT_EQ(testing::read_file(anchor()),
            templates::remove_action_items_marker(templates::builtin_summary_starter("pt-BR")));
  ASSERT_TRUE(set(true));
  EXPECT_EQ(testing::read_file(anchor()), templates::builtin_summary_starter("pt-BR"));
}

TEST_F(ActionItemsTest, FailureTexts) {
  select_custom_with("# Mine\n");
  fs::remove(custom("Mine.md"));
  EXPECT_EQ(error("set_summary_template_action_items", {{"value", true}}), "Summary template file is missing");
  fs::create_directories(custom("Mine.md"));
  // A folder in the file's place is not a regular file either.
  EXPECT_EQ(error("set_summary_template_action_items", {{"value", true}}), "Summary template file is missing");
  fs::remove(custom("Mine.md"));

  // With a built-in template selected the switch works on the classic file, where a folder in its
  // place is a read error and not a missing file.
  value("set_summary_template", {{"id", "editable"}});
  fs::create_directories(anchor());
  EXPECT_EQ(error("set_summary_template_action_items", {{"value", true}}),
            "Failed to read summary template: Is a directory");
  fs::remove(anchor());
  // These two bytes are not valid UTF-8, so reading fails although the file exists. Only the start
  // of the message is compared.
  testing::write_file(anchor(), "\xff\xfe");
  EXPECT_TRUE(error("set_summary_template_action_items", {{"value", true}}).starts_with("Failed to read summary template: "));
}

}  // namespace
}  // namespace quorvil::template_commands
