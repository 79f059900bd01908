// Observation records read back strictly, written deterministically, and checked.
#include "observation/observation_records.h"

#include <gtest/gtest.h>

#include "observation/observation_reading.h"

namespace quorvil::observation {
namespace observation_records_test {

core::Result<ObservationRecord> read_record(std::string_view text) {
  auto node = core::parse_json_tree(text);
  if (!node) return std::unexpected(node.error());
  return read_observation_record(*node);
}

core::Result<TeamsScan> read_scan(std::string_view text) {
  auto node = core::parse_json_tree(text);
  if (!node) return std::unexpected(node.error());
  return read_teams_scan(*node);
}

const std::string kComplete =
    R"({"status":"complete","surface":%S,"layout":"gallery","build":{"kind":"unavailable"},)"
    R"("participants":[{"name":"Ana","activity":"active"}]%J})";

std::string complete_with(std::string surface, std::string joined = "") {
  auto text = kComplete;
  text.replace(text.find("%S"), 2, surface);
  text.replace(text.find("%J"), 2, joined);
  return text;
}

TEST(ObservationRecordsTest, RecordsReadByTheirRules) {
  const GapObservation gap{3, std::nullopt, GapReason::Paused};
  struct Case {
    std::string text;
    bool reads;
  };
  for (const auto& c : {
           Case{R"({"kind":"gap","worker_generation":3,"reason":"paused"})", true},
           Case{R"({"kind":"gap","worker_generation":3,"at":null,"reason":"paused"})", true},
           Case{R"({"kind":"gap","worker_generation":3,"reason":{"paused":null}})", true},
           Case{R"({"worker_generation":3,"reason":{"paused":{}},"kind":"gap"})", true},
           Case{R"({"kind":2,"worker_generation":3,"reason":"paused"})", true},
           Case{R"(["gap",3,null,"paused"])", true},
           Case{R"({"kind":3,"worker_generation":3,"reason":"paused"})", false},
           Case{R"({"kind":"gap","kind":"gap","worker_generation":3,"reason":"paused"})", false},
           Case{R"({"worker_generation":3,"reason":"paused"})", false},
           Case{R"({"kind":"gap","worker_generation":3,"reason":5})", false},
           Case{R"({"kind":"gap","worker_generation":3,"reason":{"paused":0}})", false},
           Case{R"({"kind":"gap","worker_generation":3,"reason":{}})", false},
           Case{R"({"kind":"gap","worker_generation":3,"reason":"paused","note":1})", false},
           Case{R"({"kind":"gap","worker_generation":-1,"reason":"paused"})", false},
       }) {
    SCOPED_TRACE(c.text);
    auto read = read_record(c.text);
    EXPECT_EQ(read.has_value(), c.reads);
    if (read && c.reads) {
      EXPECT_EQ(std::get<GapObservation>(*read), gap);
    }
  }
}

TEST(ObservationRecordsTest, ScansAndParticipantsReadByTheirRules) {
  struct Case {
    std::string text;
    bool reads;
  };
  for (const auto& c : {
           Case{complete_with("4294967295"), true},
           Case{complete_with("-1"), false},
           Case{complete_with("4294967296"), false},
           Case{complete_with("7.0"), false},
           Case{complete_with("1", R"(,"roster_names":["Bo"])"), true},
           Case{complete_with("1", R"(,"joinedNames":["Bo"],"roster_names":["Bo"])"), false},
           Case{complete_with("1", R"(,"note":1)"), false},
           Case{R"({"status":"unavailable"})", false},
           Case{R"({"status":"unavailable","reason":{"timed_out":{}}})", true},
           Case{R"({"status":"unavailable","reason":{"timed_out":null,"no_candidate":null}})", false},
           Case{R"({"status":"complete","surface":1,"layout":"gallery","build":{"kind":"unavailable"},)"
                R"("participants":[{"name":"Ana"}]})",
                false},
           Case{R"({"status":"complete","surface":1,"layout":"gallery","build":{"kind":"unavailable"},)"
                R"("participants":[{"activity":"away"}]})",
                false},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_scan(c.text).has_value(), c.reads);
  }
  auto joined = read_scan(complete_with("1", R"(,"roster_names":["Bo"])"));
  ASSERT_TRUE(joined);
  EXPECT_EQ(std::get<CompleteScan>(*joined).joined_names, std::vector<std::string>{"Bo"});
  auto bare = read_scan(R"({"status":"complete","surface":1,"layout":"roster","build":{"kind":"unavailable"},)"
                        R"("participants":[{"activity":"inactive"}]})");
  ASSERT_TRUE(bare);
  const auto& participant = std::get<CompleteScan>(*bare).participants.front();
  EXPECT_FALSE(participant.name || participant.is_self || participant.hand_raised);
}

TEST(ObservationRecordsTest, TheScanWriterRoundTripsAndIsDeterministic) {
  CompleteScan scan;
  scan.surface = 2;
  scan.layout = TeamsLayout::Gallery;
  scan.build = MacBundleVersion{"24.1", std::nullopt};
  scan.participants = {{"Ana", ParticipantActivity::Active, true, std::nullopt}};
  EXPECT_EQ(teams_scan_text(scan),
            R"({"status":"complete","surface":2,"layout":"gallery","build":{"kind":"mac_bundle_version",)"
            R"("short_version":"24.1","bundle_version":null},"participants":[{"name":"Ana","activity":"active",)"
            R"("isSelf":true,"handRaised":null}]})");
  for (const auto& joined : {std::vector<std::string>{}, std::vector<std::string>{"Bo", "Cy"}}) {
    scan.joined_names = joined;
    auto back = read_scan(teams_scan_text(scan));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(std::get<CompleteScan>(*back), scan);
  }
  EXPECT_EQ(teams_scan_text(UnavailableScan{ScanUnavailableReason::TimedOut}),
            R"({"status":"unavailable","reason":"timed_out"})");
}

TEST(ObservationRecordsTest, AScanIsValidOnlyWithinItsLimits) {
  auto with = [](auto change) {
    CompleteScan scan;
    scan.surface = 1;
    scan.participants = {{"Ana", ParticipantActivity::Active, std::nullopt, std::nullopt}};
    change(scan);
    return validate_scan_result(scan);
  };
  EXPECT_TRUE(with([](CompleteScan&) {}));
  EXPECT_FALSE(with([](CompleteScan& s) { s.surface = 0; }));
  EXPECT_FALSE(with([](CompleteScan& s) { s.participants.clear(); }));
  EXPECT_FALSE(with([](CompleteScan& s) { s.participants.resize(257); }));
  EXPECT_TRUE(with([](CompleteScan& s) { s.participants[0].name = std::string(120, 'a'); }));
  EXPECT_FALSE(with([](CompleteScan& s) { s.participants[0].name = std::string(121, 'a'); }));
  EXPECT_FALSE(with([](CompleteScan& s) { s.participants[0].name = "A\tB"; }));
  EXPECT_FALSE(with([](CompleteScan& s) { s.participants[0].name = "   "; }));
  EXPECT_FALSE(with([](CompleteScan& s) { s.participants[0].name = ""; }));
  EXPECT_TRUE(with([](CompleteScan& s) { s.participants[0].name.reset(); }));
  EXPECT_FALSE(with([](CompleteScan& s) { s.build = MacBundleVersion{}; }));
  EXPECT_FALSE(with([](CompleteScan& s) { s.build = LinuxReaderVersion{}; }));
  EXPECT_TRUE(with([](CompleteScan& s) { s.build = LinuxReaderVersion{"quorvil-roster-reader", "1.0"}; }));
  EXPECT_TRUE(with([](CompleteScan& s) { s.build = WindowsFileVersion{}; }));
  EXPECT_TRUE(validate_scan_result(UnavailableScan{}));
  EXPECT_FALSE(is_valid_label_text("a\u0085b", 64));
  EXPECT_TRUE(is_valid_label_text("  Zoë  ", 7));
  EXPECT_FALSE(is_valid_label_text("  Zoë  ", 6));
}

}  // namespace observation_records_test
}  // namespace quorvil::observation
