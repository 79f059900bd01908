// The meeting-locale file: its exact form on disk, the lenient reader, the writer's refusal
// without an account, and the record made from the primary meeting language.
#include <gtest/gtest.h>

#include "settings/meeting_locale.h"
#include "settings/settings_state.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace quorvil::settings {
namespace {

using sessions::StoreTest;

// Adds nothing to StoreTest, whose root(), dir() and account_folder() the tests share. Each test
// that expects a write to succeed sets an account scope first.
class MeetingLocaleTest : public StoreTest {};

TEST_F(MeetingLocaleTest, SimplifiedChineseMeetingIsWrittenByteForByte) {
  storage::set_active_account_scope(7);
  ASSERT_TRUE(save_meeting_locale(root(), "m1", meeting_locale_for_primary_language(AsrLanguage::ZhCn)));
  const auto path = account_folder(7) / "m1" / "data" / "meeting-locale.json";
  // The comparison is on raw bytes, so indentation, key order and the lack of a final newline are
  // all part of the format. The two values also differ in case: "zh-cn" for the meeting, "zh-CN"
  // for the summary.
  EXPECT_EQ(testing::read_file(path), "{\n  \"meetingLanguage\": \"zh-cn\",\n  \"summaryLocale\": \"zh-CN\"\n}");
  EXPECT_EQ(load_meeting_locale(root(), "m1"), (MeetingLocale{"zh-cn", "zh-CN"}));
}

TEST_F(MeetingLocaleTest, WritingWithoutAnAccountFailsAndCreatesNothing) {
  // No scope is set here, so the test depends on starting without one. A scope left over from an
  // earlier test would let this save go through.
  auto status = save_meeting_locale(root(), "m1", MeetingLocale{"en", "en"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "not signed in: no active account scope");
  // The sessions folder itself has to exist, since is_empty throws on a missing path. An empty
  // folder shows that the refusal comes before any account or meeting folder is made.
  EXPECT_TRUE(std::filesystem::is_empty(dir() / "sessions"));
}

TEST_F(MeetingLocaleTest, IdsThatLeaveTheMeetingsFolderAreRefused) {
  storage::set_active_account_scope(7);
  // An id must be a single folder name: ".." climbs out, "a/b" nests, and an empty id would add no
  // folder of its own to the path.
  for (const char* id : {"..", "a/b", ""}) EXPECT_FALSE(save_meeting_locale(root(), id, MeetingLocale{})) << id;
  // The reader reports no error for such an id; it answers with the empty record, as it does for a
  // missing file.
  EXPECT_EQ(load_meeting_locale(root(), ".."), MeetingLocale{});
}

// A missing file, malformed JSON and a folder in the file's place all give a record with both
// fields empty, so a caller of load_meeting_locale cannot tell them apart.
TEST_F(MeetingLocaleTest, MissingOrBrokenFilesReadAsAbsent) {
  storage::set_active_account_scope(7);
  EXPECT_EQ(load_meeting_locale(root(), "nothing-here"), MeetingLocale{});
  testing::write_file(account_folder(7) / "m2" / "data" / "meeting-locale.json", "{not json");
  EXPECT_EQ(load_meeting_locale(root(), "m2"), MeetingLocale{});
  std::filesystem::create_directories(account_folder(7) / "m3" / "data" / "meeting-locale.json");
  EXPECT_EQ(load_meeting_locale(root(), "m3"), MeetingLocale{});
}

// The parser does separate two results that the loader merges: nullopt means the text was refused,
// while an empty MeetingLocale means it was accepted and both values were null.
TEST(MeetingLocaleParseTest, ReadsLeniently) {
  struct Case {
    const char* text;
    std::optional<MeetingLocale> expected;
  };
  // An object may have its keys in either order, lack one or carry unknown ones, but a repeated
  // key or a value of the wrong type refuses the whole text. An array is read by position, meeting
  // language first, and needs exactly two elements: [null, "ja"] gives only a summary locale,
  // while one or three elements are refused.
  const Case cases[] = {
      {R"({"summaryLocale": "fr"})", MeetingLocale{std::nullopt, "fr"}},
      {R"({"summaryLocale": "fr", "meetingLanguage": "fr", "extra": [1]})", MeetingLocale{"fr", "fr"}},
      {R"({"meetingLanguage": null, "summaryLocale": null})", MeetingLocale{}},
      {"[null, \"ja\"]", MeetingLocale{std::nullopt, "ja"}},
      {" \t\r\n{\"meetingLanguage\": \"auto\"} \n", MeetingLocale{"auto", std::nullopt}},
      {R"({"meetingLanguage": "en", "meetingLanguage": "de"})", std::nullopt},
      {R"({"meetingLanguage": 5})", std::nullopt},
      {R"(["en"])", std::nullopt},
      {R"(["en", "en", "en"])", std::nullopt},
      {R"(["en", 1])", std::nullopt},
      {R"({"meetingLanguage": "en"} x)", std::nullopt},
      {"\"en\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_meeting_locale(c.text), c.expected) << c.text;
}

TEST(MeetingLocaleParseTest, AbsentValuesAreWrittenAsNull) {
  // An absent value keeps its key and is written as null, so the file has both keys whatever the
  // record holds.
  EXPECT_EQ(serialize_meeting_locale(MeetingLocale{"auto", std::nullopt}),
            "{\n  \"meetingLanguage\": \"auto\",\n  \"summaryLocale\": null\n}");
}

TEST(MeetingLocaleMappingTest, PrimaryLanguagesMapToTheirLocale) {
  // Auto is the one case here without a summary locale, because no language is known yet. In the
  // others the meeting language is the lower-case form of the locale, such as "pt-br" beside
  // "pt-BR".
  const std::pair<AsrLanguage, MeetingLocale> cases[] = {
      {AsrLanguage::Auto, {"auto", std::nullopt}}, {AsrLanguage::En, {"en", "en"}},
      {AsrLanguage::ZhCn, {"zh-cn", "zh-CN"}},     {AsrLanguage::PtBr, {"pt-br", "pt-BR"}},
      {AsrLanguage::ZhHk, {"zh-hk", "zh-HK"}},     {AsrLanguage::Id, {"id", "id"}},
  };
  for (const auto& [primary, expected] : cases) EXPECT_EQ(meeting_locale_for_primary_language(primary), expected);
}

TEST_F(MeetingLocaleTest, SessionLocaleFollowsTheConfiguredPrimaryLanguage) {
  // save_session_meeting_locale is given no root, so the environment points it at the fixture's
  // sessions folder. Without this the load from root() below would not find the file.
  testing::ScopedEnv env("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string());
  storage::set_active_account_scope(3);
  host::StateRegistry states;
  RuntimeConfig config;
  config.asr_transcription.primary_language = AsrLanguage::PtBr;
  // The wrapper must be registered before the save, which can reach the configured language only
  // through the registry in the app handle.
  states.manage(std::make_shared<ConfigWrapper>(config));
  ASSERT_TRUE(save_session_meeting_locale(host::AppHandle{nullptr, &states}, "m3"));
  EXPECT_EQ(load_meeting_locale(root(), "m3"), (MeetingLocale{"pt-br", "pt-BR"}));
  // The language for a session is a three-letter code, so the stored "pt-br" comes back as "por"
  // and loses its region.
  EXPECT_EQ(meeting_language_for_session(root(), "m3"), "por");
}

// Three answers must stay distinct: nullopt when there is no file or the code is unknown, an empty
// string when the language is automatic, and a three-letter code otherwise.
TEST_F(MeetingLocaleTest, MeetingLanguageForSession) {
  storage::set_active_account_scope(7);
  EXPECT_EQ(meeting_language_for_session(root(), "m"), std::nullopt);
  ASSERT_TRUE(save_meeting_locale(root(), "m", MeetingLocale{"auto", std::nullopt}));
  EXPECT_EQ(meeting_language_for_session(root(), "m"), "");
  ASSERT_TRUE(save_meeting_locale(root(), "m", MeetingLocale{"zh-cn", "zh-CN"}));
  EXPECT_EQ(meeting_language_for_session(root(), "m"), "zho");
  ASSERT_TRUE(save_meeting_locale(root(), "m", MeetingLocale{"xx", std::nullopt}));
  EXPECT_EQ(meeting_language_for_session(root(), "m"), std::nullopt);
}

TEST_F(MeetingLocaleTest, ADetectedLanguageFillsOnlyAMissingSummaryLocale) {
  storage::set_active_account_scope(7);
  const auto path = account_folder(7) / "m1" / "data" / "meeting-locale.json";
  struct Case {
    const char* name;
    std::optional<std::string> stored;  // the file before, none: no file
    const char* detected;
    std::optional<std::string> expected;  // the file after, none: still no file
  };
  // The stored and expected texts come from the serializer, so the byte comparison below tests
  // which values are kept and not the layout, which has its own test.
  const std::string auto_only = serialize_meeting_locale(MeetingLocale{"auto", std::nullopt});
  const std::string german = serialize_meeting_locale(MeetingLocale{"de", "de"});
  // The detected code is turned into a locale before it is stored: "fra" becomes "fr" and "pt"
  // becomes "pt-BR". Chinese is left out in both forms, so with no file before there is still none
  // after, and an existing file keeps its bytes.
  const Case cases[] = {
      {"French into a new file", std::nullopt, "fra", serialize_meeting_locale(MeetingLocale{std::nullopt, "fr"})},
      {"the meeting language is kept", auto_only, "pt", serialize_meeting_locale(MeetingLocale{"auto", "pt-BR"})},
      {"a stored locale is never replaced", german, "en", german},
      {"Chinese is not kept", auto_only, "zho", auto_only},
      {"nor its Hong Kong form", std::nullopt, "zh-HK", std::nullopt},
      {"an unknown language changes nothing", auto_only, "xx-unknown", auto_only},
  };
  for (const auto& c : cases) {
    // Each case starts from its own stored state, not from what the previous one wrote. remove
    // only returns false when there is no file, so the first case passes here too.
    std::filesystem::remove(path);
    if (c.stored) testing::write_file(path, *c.stored);
    // Success is required even where nothing is written: a language that is not kept is a normal
    // outcome, not an error.
    ASSERT_TRUE(save_detected_language_after_commit(root(), "m1", c.detected)) << c.name;
    if (c.expected) {
      EXPECT_EQ(testing::read_file(path), *c.expected) << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    }
  }
}

TEST_F(MeetingLocaleTest, ADetectedLanguageThatCannotBeWrittenFails) {
  storage::set_active_account_scope(7);
  // A folder at the file's path reads as absent but cannot be replaced by a file, so the failure
  // shows up at the write and has to reach the caller.
  std::filesystem::create_directories(account_folder(7) / "m1" / "data" / "meeting-locale.json");
  EXPECT_FALSE(save_detected_language_after_commit(root(), "m1", "fr"));
}

TEST_F(MeetingLocaleTest, TheSummaryLanguageIsTheLocalesElseTheOneTheSummaryHeadingsTell) {
  storage::set_active_account_scope(7);
  const auto languages = summary::built_in_languages();
  // The cases depend on the order of the built-in table: index 4 must be German for the expected
  // "de" to hold. Moving entries in that table means changing these indexes.
  const auto& de = languages[4].headings;
  const auto& en = languages[0].headings;
  struct Case {
    const char* name;
    MeetingLocale locale;
    std::optional<std::string> summary;
    std::optional<std::string> code;
  };
  // The fourth case puts the English action items heading first in the text and still expects
  // German, so the kind of heading outranks its position. A heading counts with blanks around it
  // on its line, as in the third case, but not inside a sentence, as in the fifth.
  const std::vector<Case> cases = {
      {"the summary locale first", {"fr", "es"}, std::nullopt, "es"},
      {"then the meeting language", {"fr", std::nullopt}, std::nullopt, "fr"},
      {"an automatic meeting language: the headings", {"auto", std::nullopt}, "x\n  " + de.executive_summary + " \n", "de"},
      {"a meeting summary heading before an action items one",
       {"auto", std::nullopt}, en.action_items + "\n" + de.meeting_summary + "\n", "de"},
      {"a heading inside a line", {"auto", std::nullopt}, "see " + en.decisions + " and " + en.action_items, std::nullopt},
      {"no summary", {"xx", std::nullopt}, std::nullopt, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Each case gets its own meeting id, so a summary.md written for one cannot supply the
    // language of a later case that has none.
    const std::string id = "m" + std::to_string(i);
    ASSERT_TRUE(save_meeting_locale(root(), id, cases[i].locale));
    if (cases[i].summary) testing::write_file(account_folder(7) / id / "summary.md", *cases[i].summary);
    // A null pointer means that no language could be told. It is turned into nullopt below so that
    // both outcomes compare in one expression.
    const auto* language = meeting_summary_language(root(), id);
    EXPECT_EQ(language ? std::optional(language->code) : std::nullopt, cases[i].code);
  }
}

}  // namespace
}  // namespace quorvil::settings
