// The account's summary template store: the catalogue reader and writer, file names of custom
// templates, the legacy choice, the built-in files and the name migrations.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "storage/account_scope.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "summary/languages.h"
#include "templates/by_topic_structure.h"
#include "templates/summary_template_store.h"
#include "templates/summary_template_text.h"
#include "templates/template_files.h"
#include "templates/template_migrations.h"

namespace quorvil::templates {
namespace {

namespace fs = std::filesystem;

// This is the canonical form, lower case with hyphens, to which other spellings of the id are
// brought.
constexpr std::string_view kId = "0f8c2f4e-5a7b-4c1d-9e2f-3a4b5c6d7e8f";
constexpr std::string_view kOtherId = "1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d";

// Works on a bare temporary folder, without an account or environment variables, because the store
// functions take the path they work from as an argument.
class TemplateStoreTest : public ::testing::Test {
 protected:
  fs::path folder() const { return m_dir.path(); }
  // The store finds its other files beside this path. The file itself need not exist, and several
  // tests start without it.
  fs::path anchor() const { return m_dir.path() / kClassicTemplateFileName; }
  void write(std::string_view name, const std::string& text) { testing::write_file(folder() / name, text); }
  std::string read(std::string_view name) { return testing::read_file(folder() / name); }
  bool exists(std::string_view name) { return fs::exists(folder() / name); }

 private:
  testing::TempDir m_dir;
};

TEST(TemplateIdTest, AcceptedFormsAndRefusals) {
  struct Case {
    const char* json;
    std::optional<std::string> text;
  };
  // A built-in template is a plain string or an object with exactly that one key and a null value.
  // An id may be in upper case or lack hyphens and still reads as the canonical text.
  const Case cases[] = {
      {R"("editable")", "editable"},
      {R"("byTopic")", "byTopic"},
      {R"({"editable":null})", "editable"},
      {R"({"byTopic":null})", "byTopic"},
      {R"("0F8C2F4E-5A7B-4C1D-9E2F-3A4B5C6D7E8F")", std::string(kId)},
      {R"("0f8c2f4e5a7b4c1d9e2f3a4b5c6d7e8f")", std::string(kId)},
      {R"("classic")", std::nullopt},
      {R"({"editable":1})", std::nullopt},
      {R"({"editable":null,"byTopic":null})", std::nullopt},
      {R"(7)", std::nullopt},
      {R"("../x")", std::nullopt},
  };
  for (const Case& c : cases) {
    // The inputs are all valid JSON, so a refusal comes from reading the id and not from parsing.
    auto read = core::read_json<TemplateId>(core::Json::parse(c.json));
    if (c.text) {
      ASSERT_TRUE(read) << c.json;
      EXPECT_EQ(read->text(), *c.text) << c.json;
    } else {
      ASSERT_FALSE(read) << c.json;
      // Wrong type, unknown name and bad id all give this one message; it does not say which form
      // came closest.
      EXPECT_EQ(read.error().message, "data did not match any variant of untagged enum TemplateId");
    }
  }
}

TEST(TemplateCatalogueTest, StrictReadingAndTheExactWrittenForm) {
  const std::string text = R"({"selected":")" + std::string(kId) + R"(","custom":[{"id":")" + std::string(kId) +
                           R"(","name":"Wéekly \"1\"","source":"byTopic","named_file":true},{"id":")" +
                           std::string(kOtherId) + R"(","name":"B","source":"blank","named_file":false}]})";
  auto parsed = parse_summary_templates(text);
  ASSERT_TRUE(parsed) << parsed.error().message;
  // A false named_file is left out on writing, so the second entry comes back shorter than it was
  // read. Accented letters are written as they are, not as escapes, and the key order is fixed.
  EXPECT_EQ(summary_templates_text(*parsed),
            R"({"selected":")" + std::string(kId) + R"(","custom":[{"id":")" + std::string(kId) +
                R"(","name":"Wéekly \"1\"","source":"byTopic","named_file":true},{"id":")" + std::string(kOtherId) +
                R"(","name":"B","source":"blank"}]})");

  struct Refusal {
    const char* text;
    const char* message_part;
  };
  // Only a part of each message is compared. The last case is cut off in the middle, and its error
  // has to give a position.
  const Refusal refusals[] = {
      {R"({"selected":"byTopic"})", "missing field `custom`"},
      {R"({"custom":[]})", "missing field `selected`"},
      {R"({"selected":"byTopic","custom":[],"custom":[]})", "duplicate key"},
      {R"({"selected":"byTopic","custom":[{"id":"x","name":"a","source":"blank"}]})", "invalid UUID"},
      {R"({"selected":"byTopic","custom":[{"id":"0f8c2f4e-5a7b-4c1d-9e2f-3a4b5c6d7e8f","name":"a","source":"plain"}]})",
       "unknown variant `plain`, expected one of `editable`, `byTopic`, `blank`"},
      {R"({"selected":"byTopic","custom":[)", "line 1, column"},
  };
  for (const Refusal& r : refusals) {
    auto read = parse_summary_templates(r.text);
    ASSERT_FALSE(read) << r.text;
    EXPECT_NE(read.error().message.find(r.message_part), std::string::npos) << read.error().message;
  }
  // Unknown keys are ignored.
  EXPECT_TRUE(parse_summary_templates(R"({"selected":"editable","custom":[],"later":1})"));
}

TEST(CustomTemplateFileNameTest, Table) {
  // The extension adds three bytes: 252 + 3 = 255, which common file systems still accept as a
  // file name, while 253 + 3 = 256 is too long.
  const std::string long_name(253, 'a');
  const std::string fitting_name(252, 'a');
  struct Case {
    std::string name;
    std::optional<std::string> file;
  };
  // A name that already ends in .md, in any letter case, gets no second extension. Windows device
  // names are refused in any case, with an extension or a space after them, and with a superscript
  // digit as in COM². COM0 and Console are not device names. Control characters are refused too,
  // including the two-byte U+0085.
  const Case cases[] = {
      {"Weekly sync", "Weekly sync.md"},
      {"Notes.MD", "Notes.MD"},
      {"con.txt", std::nullopt},
      {"Con", std::nullopt},
      {"LPT1", std::nullopt},
      {"COM\xC2\xB2", std::nullopt},
      {"COM0", "COM0.md"},
      {"CONOUT$", std::nullopt},
      {"nul .md", std::nullopt},
      {"Console", "Console.md"},
      {"a:b", std::nullopt},
      {"a<b", std::nullopt},
      {"a|b", std::nullopt},
      {"a?b", std::nullopt},
      {"a*b", std::nullopt},
      {"a\"b", std::nullopt},
      {"a/b", std::nullopt},
      {"a\\b", std::nullopt},
      {"tab\there", std::nullopt},
      {"c1\xC2\x85", std::nullopt},
      {"ends.", std::nullopt},
      {"ends ", std::nullopt},
      {"", std::nullopt},
      {long_name, std::nullopt},
      {fitting_name, fitting_name + ".md"},
      {"Réunion hebdo", "Réunion hebdo.md"},
  };
  for (const Case& c : cases) EXPECT_EQ(custom_template_file_name(c.name), c.file) << c.name;
}

TEST_F(TemplateStoreTest, LoadSummaryFormat) {
  // With neither a choice file nor a classic template in the folder, By topic is the default.
  EXPECT_EQ(load_summary_format(anchor()), BuiltinTemplate::ByTopic);
  write("summary-format.json", R"("editable")");
  EXPECT_EQ(load_summary_format(anchor()), BuiltinTemplate::Editable);
  write("summary-format.json", R"({"editable":null})");
  EXPECT_EQ(load_summary_format(anchor()), BuiltinTemplate::Editable);
  // An unreadable choice is not an error. The file stays in place for the cases below, so there
  // the classic template decides.
  write("summary-format.json", "garbage");
  EXPECT_EQ(load_summary_format(anchor()), BuiltinTemplate::ByTopic);

  struct Case {
    std::string classic;
    BuiltinTemplate expected;
  };
  std::string spanish_crlf;
  // Puts a carriage return before each line feed, as an editor on Windows might save the starter.
  for (char c : builtin_summary_starter("es")) {
    if (c == '\n') spanish_crlf += '\r';
    spanish_crlf += c;
  }
  std::string edited = builtin_summary_starter("en");
  // The 12 is the length of "## Decisions". The starter must contain that heading: if it were
  // missing, find would return npos and replace would throw.
  edited.replace(edited.find("## Decisions"), 12, "## Agreed");
  // What counts is whether the user changed the starter. Other line endings, one more final
  // newline and a removed action items marker are not edits, in any of the starter languages
  // tried. A changed heading is. Bytes that are not valid UTF-8 are not taken as an edited
  // template.
  const Case cases[] = {
      {spanish_crlf + "\r\n", BuiltinTemplate::ByTopic},
      {remove_action_items_marker(builtin_summary_starter("de")), BuiltinTemplate::ByTopic},
      {edited, BuiltinTemplate::Editable},
      {"\xff\xfe not text", BuiltinTemplate::ByTopic},
  };
  for (const Case& c : cases) {
    write(kClassicTemplateFileName, c.classic);
    EXPECT_EQ(load_summary_format(anchor()), c.expected) << c.classic.substr(0, 40);
  }
  // Without a catalogue the store selects that choice.
  auto loaded = load_summary_templates(anchor());
  // The classic file holds the undecodable bytes of the last case at this point, which is why By
  // topic is expected.
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->selected.text(), "byTopic");
  EXPECT_TRUE(loaded->custom.empty());
}

TEST_F(TemplateStoreTest, CatalogueSaveReplacesTheFileAndSelectedIdWithoutTemplateIsByTopic) {
  // The selected id has no entry in the custom list. Saving accepts that, and the id is written
  // out unchanged.
  SummaryTemplates templates{*TemplateId::custom(kId), {}};
  ASSERT_TRUE(save_summary_templates(anchor(), templates));
  EXPECT_EQ(read("summary-templates.json"), R"({"selected":")" + std::string(kId) + R"(","custom":[]})");
  auto loaded = load_summary_templates(anchor());
  ASSERT_TRUE(loaded);
  // The dangling id is resolved when the selection is asked for, so users of a catalogue should go
  // through effective_selection rather than read selected directly.
  EXPECT_EQ(loaded->effective_selection().text(), "byTopic");
  // A catalogue that exists but cannot be read is an error, unlike a missing one, which gives the
  // defaults.
  write("summary-templates.json", R"({"selected":"byTopic"})");
  auto broken = load_summary_templates(anchor());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "Failed to read summary templates: missing field `custom`");
  // A bare file name has no parent folder in which the catalogue could be placed, so the path is
  // refused.
  EXPECT_EQ(save_summary_templates("summary-template-quorvil-classic.md", templates).error().message,
            "Invalid summary template path");
}

TEST_F(TemplateStoreTest, BuiltinPathsPreferTheCurrentNames) {
  // The writes below build up the states in turn: no file, legacy only, then both. With no file
  // the current name is returned, so a new file is created under it.
  EXPECT_EQ(builtin_summary_template_path(anchor(), BuiltinTemplate::Editable), anchor());
  write("summary-template.md", "legacy");
  EXPECT_EQ(builtin_summary_template_path(anchor(), BuiltinTemplate::Editable), folder() / "summary-template.md");
  write(kClassicTemplateFileName, "current");
  EXPECT_EQ(builtin_summary_template_path(anchor(), BuiltinTemplate::Editable), anchor());
  write("summary-template-by-topic.md", "legacy topic");
  // The same rule holds for By topic: a legacy file is used as long as no current one exists.
  EXPECT_EQ(builtin_summary_template_path(anchor(), BuiltinTemplate::ByTopic), folder() / "summary-template-by-topic.md");
}

TEST_F(TemplateStoreTest, ActionItemsMarkerOfBuiltinFiles) {
  // A missing file counts as having the marker, since the starter that would be created contains
  // it.
  EXPECT_TRUE(template_has_action_items_marker(anchor(), BuiltinTemplate::Editable));
  write(kClassicTemplateFileName, "# Mine\n");
  EXPECT_FALSE(template_has_action_items_marker(anchor(), BuiltinTemplate::Editable));
  // A missing By topic file defers to the classic one.
  EXPECT_FALSE(template_has_action_items_marker(anchor(), BuiltinTemplate::ByTopic));
  // The marker is recognised on a line of its own, even with spaces around it. Once this file
  // exists, the classic one no longer matters for By topic.
  write(kTopicTemplateFileName, "# T\n  {{action_items}}  \n");
  EXPECT_TRUE(template_has_action_items_marker(anchor(), BuiltinTemplate::ByTopic));
}

TEST_F(TemplateStoreTest, EnsureSelectedTemplateFileCreatesAndUpgradesBuiltins) {
  write(kClassicTemplateFileName, "# Mine without the marker\n");
  write("summary-templates.json", R"({"selected":"byTopic","custom":[]})");
  // By topic is selected and its file does not exist yet, so this call creates it.
  auto topic = ensure_selected_template_file(anchor(), "de");
  ASSERT_TRUE(topic) << topic.error().message;
  EXPECT_EQ(*topic, folder() / kTopicTemplateFileName);
  // The user removed the action items from the classic template: the new By topic file has none.
  EXPECT_EQ(read(kTopicTemplateFileName), remove_action_items_marker(builtin_by_topic_structure()));

  write("summary-templates.json", R"({"selected":"editable","custom":[]})");
  // With the classic file gone, the next call writes the starter for the requested language.
  fs::remove(anchor());
  ASSERT_TRUE(ensure_selected_template_file(anchor(), "pt-BR"));
  EXPECT_EQ(read(kClassicTemplateFileName), builtin_summary_starter("pt-BR"));
  // The file now holds an untouched Portuguese starter, so a call for another language may replace
  // it. An edited file has to survive, since it is the user's text.
  ASSERT_TRUE(ensure_selected_template_file(anchor(), "fr"));
  EXPECT_EQ(read(kClassicTemplateFileName), builtin_summary_starter("fr"));

  // A custom template has no starter to fall back on, so its missing file is reported and not
  // created.
  write("summary-templates.json",
        R"({"selected":")" + std::string(kId) + R"(","custom":[{"id":")" + std::string(kId) + R"(","name":"W","source":"blank"}]})");
  EXPECT_EQ(ensure_selected_template_file(anchor(), "en").error().message, "Summary template file is missing");
}

TEST_F(TemplateStoreTest, CreateNewAndPersistNeverOverwrite) {
  const fs::path file = folder() / "summary-templates" / "A.md";
  // The summary-templates folder does not exist yet, so this call has to create it as well.
  ASSERT_TRUE(create_template_file(file, "first"));
  // An existing file counts as success and keeps its text. True therefore does not mean that the
  // given text was written.
  ASSERT_TRUE(create_template_file(file, "second"));
  EXPECT_EQ(testing::read_file(file), "first");

  // The temporary file is created in the folder of its target, which keeps both on one file system
  // so that it can be put in place without copying.
  auto temporary = TemporaryTemplateFile::create(file.parent_path());
  ASSERT_TRUE(temporary);
  // Copied now because the object is moved away below, and the path is needed to check that the
  // file is gone.
  const fs::path temporary_path = temporary->path();
  EXPECT_EQ(temporary_path.filename().string().size(), 10u);
  // write_all reports an error through its result, so false means success.
  ASSERT_FALSE(core::write_all(temporary->fd(), "new"));
  // Persisting takes ownership of the temporary file and refuses a name that is taken. The target
  // keeps its text, and the temporary file is removed on this failure as well.
  auto persisted = persist_custom_template_file(std::move(*temporary), file);
  ASSERT_FALSE(persisted);
  EXPECT_EQ(persisted.error().message, "summary_template_name_exists");
  EXPECT_EQ(testing::read_file(file), "first");
  EXPECT_FALSE(fs::exists(temporary_path));
}

class TemplateMigrationTest : public TemplateStoreTest {
 protected:
  // Expects entries that are already joined with commas, and keeps By topic selected throughout.
  void catalogue(const std::string& custom) { write("summary-templates.json", R"({"selected":"byTopic","custom":[)" + custom + "]}"); }
  // Omits named_file when it is false, exactly as the store writes it, so the result can be
  // compared with the saved catalogue as text. The name is inserted without escaping and must not
  // contain quotes or backslashes.
  static std::string entry(std::string_view id, std::string_view name, bool named = false) {
    return R"({"id":")" + std::string(id) + R"(","name":")" + std::string(name) + R"(","source":"blank")" +
           (named ? R"(,"named_file":true})" : "}");
  }
  // The place of a custom template before migration: its id as the file name, relative to the
  // store folder.
  std::string id_file(std::string_view id) { return "summary-templates/" + std::string(id) + ".md"; }
};

TEST_F(TemplateMigrationTest, BuiltinLegacyNames) {
  write("summary-template.md", "legacy classic");
  migrate_builtin_template_names(anchor());
  EXPECT_EQ(read(kClassicTemplateFileName), "legacy classic");
  EXPECT_FALSE(exists("summary-template.md"));
  // Both names present: the legacy one is kept.
  write("summary-template-by-topic.md", "old");
  write(kTopicTemplateFileName, "new");
  // A rename here would overwrite the current file, so neither file is touched when both exist.
  migrate_builtin_template_names(anchor());
  EXPECT_EQ(read(kTopicTemplateFileName), "new");
  EXPECT_EQ(read("summary-template-by-topic.md"), "old");
}

TEST_F(TemplateMigrationTest, CustomIdFilesMoveToTheirNames) {
  catalogue(entry(kId, "Weekly") + "," + entry(kOtherId, "Daily"));
  write(id_file(kId), "weekly text");
  write(id_file(kOtherId), "daily text");
  // Moving a file and marking its entry belong together: the flag tells the store to look for the
  // text under the name instead of the id.
  ASSERT_TRUE(migrate_custom_template_filenames(anchor()));
  EXPECT_EQ(read("summary-templates/Weekly.md"), "weekly text");
  EXPECT_EQ(read("summary-templates/Daily.md"), "daily text");
  EXPECT_FALSE(exists(id_file(kId)));
  // The entries keep their order and ids; the flag is the only change.
  EXPECT_EQ(read("summary-templates.json"),
            R"({"selected":"byTopic","custom":[)" + entry(kId, "Weekly", true) + "," + entry(kOtherId, "Daily", true) + "]}");
}

TEST_F(TemplateMigrationTest, NamesDifferingInCaseStayOnTheirIdFiles) {
  // On a file system that ignores case, Weekly.md and WEEKLY.md are one file, so moving both would
  // lose a text. Neither entry is moved, not even the first.
  catalogue(entry(kId, "Weekly") + "," + entry(kOtherId, "WEEKLY"));
  write(id_file(kId), "a");
  write(id_file(kOtherId), "b");
  // Leaving entries on their id files is a normal outcome, not a failure.
  ASSERT_TRUE(migrate_custom_template_filenames(anchor()));
  EXPECT_TRUE(exists(id_file(kId)));
  EXPECT_TRUE(exists(id_file(kOtherId)));
  EXPECT_FALSE(exists("summary-templates/Weekly.md"));
}

TEST_F(TemplateMigrationTest, HalfDoneMovesAreCompleted) {
  // Linked but not yet saved.
  catalogue(entry(kId, "Weekly"));
  write(id_file(kId), "text");
  // A hard link gives one file two names, which is the state after an interruption between linking
  // the new name and saving the catalogue. The migration has to see that both names are the same
  // file and finish the move.
  ASSERT_EQ(::link((folder() / id_file(kId)).c_str(), (folder() / "summary-templates/Weekly.md").c_str()), 0);
  ASSERT_TRUE(migrate_custom_template_filenames(anchor()));
  EXPECT_FALSE(exists(id_file(kId)));
  EXPECT_EQ(read("summary-templates/Weekly.md"), "text");
  EXPECT_NE(read("summary-templates.json").find("\"named_file\":true"), std::string::npos);

  // Saved but the id file not yet retired.
  catalogue(entry(kOtherId, "Daily", true));
  write("summary-templates/Daily.md", "daily");
  // Now the catalogue already has the flag and both names exist, so what remains is to remove the
  // id name. The text must survive under Daily.md.
  ASSERT_EQ(::link((folder() / "summary-templates/Daily.md").c_str(), (folder() / id_file(kOtherId)).c_str()), 0);
  ASSERT_TRUE(migrate_custom_template_filenames(anchor()));
  EXPECT_FALSE(exists(id_file(kOtherId)));
  EXPECT_EQ(read("summary-templates/Daily.md"), "daily");
}

TEST_F(TemplateMigrationTest, AnotherFileUnderTheNameIsLeftAlone) {
  catalogue(entry(kId, "Weekly"));
  write(id_file(kId), "mine");
  // Unlike the linked files above, this is a separate file that merely has the wanted name, so it
  // must be neither replaced nor adopted.
  write("summary-templates/Weekly.md", "someone else's");
  ASSERT_TRUE(migrate_custom_template_filenames(anchor()));
  EXPECT_EQ(read(id_file(kId)), "mine");
  EXPECT_EQ(read("summary-templates/Weekly.md"), "someone else's");
  // Without the flag the entry still points to its id file, which matches what is on disk.
  EXPECT_EQ(read("summary-templates.json").find("named_file"), std::string::npos);
}

TEST_F(TemplateMigrationTest, UnreadableCatalogueFailsAndIsNotRewritten) {
  // The migration rewrites the catalogue when it moves files. Doing that from one it could not
  // read would lose the user's entries, so it stops first and leaves the text as it was.
  write("summary-templates.json", "{broken");
  auto migrated = migrate_custom_template_filenames(anchor());
  ASSERT_FALSE(migrated);
  EXPECT_TRUE(migrated.error().message.starts_with("Failed to read summary templates: ")) << migrated.error().message;
  EXPECT_EQ(read("summary-templates.json"), "{broken");
}

}  // namespace
}  // namespace quorvil::templates
