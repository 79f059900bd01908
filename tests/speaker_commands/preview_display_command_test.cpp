// The first display of a provisional summary through the command bridge: what is refused with
// which text, which previews are recorded, once per attempt, and only while full diagnostics
// keep the event.
#include "speaker_commands/preview_display_command.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "core/ids.h"
#include "diagnostics/diagnostics_log.h"
#include "speakers/summary_preview_displayed.h"
#include "support/command_harness.h"
#include "support/meeting_fixture.h"
#include "support/scoped_env.h"

namespace quorvil::speaker_commands {
namespace display_test {

using core::Json;

// Answers that full diagnostics are on. It is a plain function because the source is installed by
// its address; installing nullptr takes it out again.
bool developer_mode() { return true; }

// Every test starts with one meeting, "m1", in the Ready state and with full diagnostics on. Under
// these conditions a qualifying display is recorded, so an empty journal must come from what the
// test itself changed.
class PreviewDisplayCommandTest : public sessions::MeetingStoreTest {
 public:
  PreviewDisplayCommandTest() {
    m_env.set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string());
    make_meeting("m1", storage::SessionState::Ready);
    diagnostics::install_full_diagnostics_source(&developer_mode);
  }
  // The installed source outlives the fixture object, so it is removed here; otherwise later tests
  // in the same process would run with full diagnostics on.
  ~PreviewDisplayCommandTest() override { diagnostics::install_full_diagnostics_source(nullptr); }

  // A fresh attempt id: the set of displayed attempts lasts as long as the process.
  static std::string attempt() { return "a-" + core::new_uuid(); }

  // The meeting has a single preview file, so each call replaces the preview stored before it.
  void store_preview(Json preview) { write(data("m1") / "summary_preview.json", preview.dump()); }

  // The baseline that qualifies: a known stop time, the state "generating" and some content. With
  // the stop at 5000, a display at 5250 gives 250 ms.
  static Json preview(const std::string& attempt_id) {
    return Json{{"sessionId", "m1"}, {"attemptId", attempt_id}, {"startedAtMs", 1000}, {"recordingStoppedAtMs", 5000},
                {"state", "generating"}, {"content", "Draft"}, {"references", nullptr}};
  }

  // The answer has two layers. The outer Result says whether the bridge returned an answer at all,
  // and the answer's own ok flag says whether the command accepted the request; the tests check
  // them in that order.
  core::Result<testing::CommandAnswer> displayed(const std::string& session_id, const std::string& attempt_id,
                                                 std::int64_t at_ms) {
    return m_harness.call("summary_preview_displayed",
                          {{"sessionId", session_id}, {"attemptId", attempt_id}, {"displayedAtMs", at_ms}});
  }

  // The details of every "summary_first_displayed" line of the meeting's timing journal.
  std::vector<nlohmann::json> recorded() const {
    // A journal that does not exist reads as an empty text, so "nothing recorded" comes out as an
    // empty list and not as an error. A line that is not JSON makes the parse throw and so fails
    // the test.
    std::vector<nlohmann::json> out;
    std::istringstream text(read(data("m1") / "processing-timing" / "diagnostics.jsonl"));
    for (std::string line; std::getline(text, line);) {
      auto parsed = nlohmann::json::parse(line);
      if (parsed["event"] == speakers::kSummaryFirstDisplayedEvent) out.push_back(parsed["details"]);
    }
    return out;
  }

  testing::CommandHarness m_harness;

 private:
  testing::ScopedEnv m_env;
};

TEST_F(PreviewDisplayCommandTest, RefusalsCarryTheFirstFailuresText) {
  struct Case {
    const char* name;
    std::string session_id;
    std::optional<std::string> file;  // none: no preview file
    std::string text;
  };
  const std::string without_state = R"({"sessionId":"m1","attemptId":"a","startedAtMs":1,"content":"x"})";
  // The last two cases store no preview either, yet they answer with the path error and not with
  // "No such file or directory". The meeting id is therefore checked before the file is opened.
  const Case cases[] = {
      {"no file", "m1", std::nullopt, "No such file or directory"},
      {"no state", "m1", without_state, "missing field `state` at line 1 column 64"},
      {"no state, indented", "m1", "{\n  \"sessionId\": \"m1\",\n  \"attemptId\": \"a\",\n  \"startedAtMs\": 1,\n"
                                   "  \"content\": \"x\"\n}\n",
       "missing field `state` at line 6 column 1"},
      {"state twice", "m1", R"({"state":"complete","sessionId":"m1","attemptId":"a","startedAtMs":1,"content":"x","state":"complete"})",
       "duplicate field `state` at line 1 column 1"},
      {"a number as content", "m1", R"({"sessionId":"m1","attemptId":"a","startedAtMs":1,"state":"s","content":5})",
       "invalid type: integer `5`, expected a string at line 1 column 73"},
      // The syntax reader's own message names the position.
      {"not JSON", "m1", "{", "parse error at line 1, column 2"},
      {"an id that climbs", "../x", std::nullopt, "Invalid path: Invalid session ID"},
      {"an id with a slash", "m1/data", std::nullopt, "Invalid path: Invalid session ID"},
  };
  // Starts each case without a preview; otherwise a case that stores none could read the one left
  // by the case before it.
  for (const auto& c : cases) {
    std::filesystem::remove(data("m1") / "summary_preview.json");
    if (c.file) write(data("m1") / "summary_preview.json", *c.file);
    auto answer = displayed(c.session_id, "a", 6000);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().message;
    EXPECT_FALSE(answer->ok) << c.name;
    // The JSON library puts its own wording around this part, so only the position is looked for.
    // The other texts are compared whole.
    if (c.text.starts_with("parse error")) {
      EXPECT_NE(answer->error_text().find(c.text), std::string::npos) << c.name << ": " << answer->error_text();
    } else {
      EXPECT_EQ(answer->error_text(), c.text) << c.name;
    }
  }
  // Arguments the reader refuses, before any file is read.
  for (const Json& args : {Json{{"sessionId", "m1"}, {"attemptId", "a"}},
                           Json{{"sessionId", "m1"}, {"attemptId", "a"}, {"displayedAtMs", "soon"}},
                           Json{{"sessionId", 1}, {"attemptId", "a"}, {"displayedAtMs", 1}}}) {
    auto answer = m_harness.call("summary_preview_displayed", args);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_FALSE(answer->ok) << args.dump();
    // The object with two members lacks displayedAtMs, so its refusal must name that field. The
    // other two have all three members but one of the wrong type.
    EXPECT_NE(answer->error_text().find(args.size() == 2 ? "displayedAtMs" : "invalid type"), std::string::npos)
        << args.dump() << ": " << answer->error_text();
  }
  // Full diagnostics are on throughout, so the empty journal shows that a refused request records
  // nothing.
  EXPECT_TRUE(recorded().empty());
}

TEST_F(PreviewDisplayCommandTest, RecordsTheFirstDisplayOfAQualifyingPreview) {
  // Each case changes the qualifying preview, or only the display time, so the outcome can be
  // traced to that difference.
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::int64_t displayed_at_ms;
    std::optional<Json> details;  // none: nothing recorded
  };
  // The delay does not go below zero: a display at 4000 with the stop at 5000 gives 0, and
  // INT64_MIN must not overflow the subtraction. Only "complete" makes provisional false, and it
  // counts even with empty content, while an empty "generating" preview does not. A stop time that
  // is missing or 0 leaves nothing to measure from, so nothing is recorded.
  const Case cases[] = {
      {"generating", [](Json&) {}, 5250, Json{{"provisional", true}, {"stop_to_display_ms", 250}}},
      {"displayed before stopped", [](Json&) {}, 4000, Json{{"provisional", true}, {"stop_to_display_ms", 0}}},
      {"displayed at the earliest time", [](Json&) {}, INT64_MIN, Json{{"provisional", true}, {"stop_to_display_ms", 0}}},
      {"complete and empty", [](Json& p) { p["state"] = "complete", p["content"] = ""; }, 5001,
       Json{{"provisional", false}, {"stop_to_display_ms", 1}}},
      {"interrupted", [](Json& p) { p["state"] = "interrupted"; }, 5001,
       Json{{"provisional", true}, {"stop_to_display_ms", 1}}},
      {"generating and empty", [](Json& p) { p["content"] = ""; }, 6000, std::nullopt},
      {"stop unknown", [](Json& p) { p.erase("recordingStoppedAtMs"); }, 6000, std::nullopt},
      {"stop 0", [](Json& p) { p["recordingStoppedAtMs"] = 0; }, 6000, std::nullopt},
      {"another attempt's preview", [](Json& p) { p["attemptId"] = "other"; }, 6000, std::nullopt},
      {"another meeting's preview", [](Json& p) { p["sessionId"] = "m2"; }, 6000, std::nullopt},
  };
  for (const auto& c : cases) {
    // Clears the journal, so that the lines read below belong to this case alone.
    std::filesystem::remove_all(data("m1") / "processing-timing");
    const std::string id = attempt();
    Json stored = preview(id);
    // Applied after the id is filled in, so the case of another attempt can overwrite it in the
    // stored preview while the command still sends the original.
    c.change(stored);
    store_preview(stored);
    auto answer = displayed("m1", id, c.displayed_at_ms);
    // A display that does not qualify is answered with success and null just like a recorded one.
    // The journal is the only place where the difference shows.
    ASSERT_TRUE(answer && answer->ok) << c.name << ": " << (answer ? answer->error_text() : answer.error().message);
    EXPECT_TRUE(answer->value.is_null()) << c.name;
    auto lines = recorded();
    if (!c.details) {
      EXPECT_TRUE(lines.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.name;
    Json expected = *c.details;
    expected["attempt_id"] = id;
    // Converting to nlohmann::json sorts the keys, as in the parsed line, so the two dumps can be
    // compared as text whatever order the expected members were written in.
    EXPECT_EQ(lines[0].dump(), nlohmann::json(expected).dump()) << c.name;
  }
}

TEST_F(PreviewDisplayCommandTest, OneLinePerAttemptAndNoneInNormalMode) {
  const std::string twice = attempt();
  store_preview(preview(twice));
  // The second report of the same attempt is accepted but adds no line, so a caller may repeat it
  // without harm.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(displayed("m1", twice, 6000)->ok);
  EXPECT_EQ(recorded().size(), 1u);

  // Two calls at once for a new attempt.
  const std::string together = attempt();
  store_preview(preview(together));
  const Json args{{"sessionId", "m1"}, {"attemptId", together}, {"displayedAtMs", 6000}};
  // Both calls are issued before either is waited for, so they can overlap. The total may rise
  // only from 1 to 2: looking up the attempt and marking it as displayed has to be one step, or
  // both calls could record.
  auto first = m_harness.invoke("summary_preview_displayed", args);
  auto second = m_harness.invoke("summary_preview_displayed", args);
  ASSERT_TRUE(first.wait() && second.wait());
  EXPECT_TRUE(first.wait()->ok && second.wait()->ok);
  EXPECT_EQ(recorded().size(), 2u);

  diagnostics::install_full_diagnostics_source(nullptr);
  // A fresh attempt, so that the missing line is due to the diagnostics being off and not to an
  // attempt that was already counted.
  const std::string normal = attempt();
  store_preview(preview(normal));
  ASSERT_TRUE(displayed("m1", normal, 6000)->ok);
  EXPECT_EQ(recorded().size(), 2u);
}

TEST(StopToDisplayTest, SaturatesAndNeverGoesBelowZero) {
  struct Case {
    std::int64_t stopped, displayed;
    std::uint64_t expected;
  };
  // The result is unsigned, but its ceiling is INT64_MAX. From -2 to INT64_MAX the true distance
  // is INT64_MAX + 2, which is cut to INT64_MAX. A display before the stop gives 0, even at
  // INT64_MIN.
  const Case cases[] = {{1, 1, 0},
                        {1000, 1500, 500},
                        {1500, 1000, 0},
                        {1, INT64_MIN, 0},
                        {-2, INT64_MAX, static_cast<std::uint64_t>(INT64_MAX)},
                        {INT64_MIN, INT64_MAX, static_cast<std::uint64_t>(INT64_MAX)}};
  for (const auto& c : cases) {
    EXPECT_EQ(speakers::stop_to_display_ms(c.stopped, c.displayed), c.expected) << c.stopped << " " << c.displayed;
  }
}

}  // namespace display_test
}  // namespace quorvil::speaker_commands
