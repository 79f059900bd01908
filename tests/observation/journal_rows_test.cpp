// A clock journal's line is read as the one row form that takes it, or refused as a whole;
// an attendance reading finds the line's observation and skips everything else.
#include "observation/journal_rows.h"

#include <gtest/gtest.h>

namespace quorvil::observation {
namespace journal_rows_test {

core::Result<JournalRow> row_of(std::string_view text) {
  auto node = core::parse_json_tree(text);
  EXPECT_TRUE(node);
  return read_journal_row(*node);
}

const char* const kGap = R"({"kind":"gap","worker_generation":3,"at":null,"reason":"paused"})";

TEST(JournalRowsTest, EachLineReadsAsItsOneForm) {
  const std::string footer =
      R"({"seal":{"sampleRate":16000,"channels":1,"frames":5,"pcmSha256":"ab"},"metadataComplete":true,)"
      R"("automaticEligible":false,"teamsObservations":{"attached":true,"producerStopped":true,)"
      R"("recordsComplete":true,"clockCalibration":"uncalibrated"}})";
  const struct {
    std::string text;
    std::size_t form;  // position in JournalRow
  } rows[] = {
      {R"({"sourceChunk":"UEsDBA=="})", 0},
      {R"(["UEsDBA=="])", 0},
      {R"({"teamsSample":[3,1,1000,2000]})", 1},
      {R"({"firstFrame":0,"frames":1,"uncertainty":[]})", 2},
      {std::string(R"({"teamsObservation":)") + kGap + "}", 3},
      {R"({"teamsObservation":{"kind":2,"worker_generation":3,"reason":"paused"}})", 3},
      {R"({"teamsObserverStopped":{"clean":true}})", 4},
      {R"([{"clean":false}])", 4},
      {footer, 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto read = row_of(row.text);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->index(), row.form);
  }
  auto sample = row_of(R"({"teamsSample":[3,1,1000,2000]})");
  EXPECT_EQ(std::get<TeamsSample>(*sample).end, 2000u);
  auto stopped = row_of(R"({"teamsObserverStopped":{"clean":true}})");
  EXPECT_TRUE(std::get<StoppedRecord>(*stopped).clean);
}

// An inner fault never surfaces: the line then fits no form at all.
TEST(JournalRowsTest, ALineThatFitsNoFormIsRefusedWhole) {
  const std::string footer_without_eligible =
      R"({"seal":{"sampleRate":16000,"channels":1,"frames":5,"pcmSha256":"ab"},"metadataComplete":true,)"
      R"("teamsObservations":{"attached":true,"producerStopped":true,"recordsComplete":true,"clockCalibration":"u"}})";
  const std::vector<std::string> lines = {
           R"({"teamsObserverStopped":{"clean":true,"x":1}})",
           R"({"teamsObserverStopped":{}})",
           R"({"teamsSample":[3,1,1000]})",
           R"({"teamsSample":[3,1,1000,2000,5]})",
           R"({"teamsSample":{"worker_generation":3}})",
           R"({"teamsSample":[4294967296,1,1000,2000]})",
           R"({"sourceChunk":"x","x":1})",
           R"({"sourceChunk":5})",
           R"({"firstFrame":0,"frames":1})",
           R"({"teamsObservation":{"kind":"gap","worker_generation":3}})",
           R"({"teamsObservation":{"kind":3,"worker_generation":3,"reason":"paused"}})",
           R"({"teamsSample":[3,1,1000,2000],"teamsObserverStopped":{"clean":true}})",
           footer_without_eligible,
           R"({})",
           R"([])",
           R"("row")",
  };
  for (const auto& text : lines) {
    SCOPED_TRACE(text);
    auto read = row_of(text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, kNoRowForm);
  }
}

TEST(JournalRowsTest, AttendanceRowsKeepOnlyTheObservation) {
  const struct {
    std::string text;
    bool observation;
    std::string error;
  } rows[] = {
      {R"({"teamsObservation":null})", false, ""},
      {R"({"sourceChunk":"UEsDBA=="})", false, ""},
      {R"({"firstFrame":0,"frames":1,"uncertainty":[1,2,{"x":[]}]})", false, ""},
      {std::string(R"({"other":{"kind":1},"teamsObservation":)") + kGap + "}", true, ""},
      {std::string("[") + kGap + "]", true, ""},
      {"[]", false, ""},
      {std::string(R"({"teamsObservation":)") + kGap + R"(,"teamsObservation":null})", false,
       "duplicate field `teamsObservation`"},
      {R"({"teamsObservation":{"worker_generation":3,"reason":"paused"}})", false, "missing field `kind`"},
      {R"({"teamsObservation":{"kind":2,"worker_generation":3,"reason":"paused"}})", false,
       "invalid type: integer `2`, expected variant identifier"},
      {R"({"teamsObservation":{"kind":"pause","worker_generation":3,"reason":"paused"}})", false,
       "unknown variant `pause`, expected one of `profile`, `scan`, `gap`"},
      {R"({"teamsObservation":"gap"})", false,
       "invalid type: string \"gap\", expected internally tagged enum ObservationRecord"},
      {R"(["a","b"])", false, "invalid length 2, expected fewer elements in array"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto node = core::parse_json_tree(row.text);
    ASSERT_TRUE(node);
    auto read = read_attendance_row(*node);
    if (!row.error.empty()) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, row.error);
      continue;
    }
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(read->has_value(), row.observation);
    if (row.observation) {
      EXPECT_EQ(std::get<GapObservation>(**read).worker_generation, 3u);
    }
  }
}

}  // namespace journal_rows_test
}  // namespace quorvil::observation
