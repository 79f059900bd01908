// The strict readers of a clock journal's row values, each form accepted or refused whole.
#include "observation/source_reading.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorvil::observation {
namespace source_reading_test {

struct Case {
  std::string text;
  bool reads;
};

void check(const std::function<bool(const core::JsonNode&)>& read, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto node = core::parse_json_tree(c.text);
    ASSERT_TRUE(node);
    EXPECT_EQ(read(*node), c.reads);
  }
}

TEST(SourceReadingTest, EachRecordReadsOnlyItsOwnForms) {
  check([](const auto& n) { return read_stopped(n).has_value(); },
        {{R"({"clean":true})", true}, {R"({"clean":true,"x":1})", false}, {"{}", false}, {"[false]", true}});
  check([](const auto& n) { return read_teams_sample(n).has_value(); },
        {{"[3,1,1000,2000]", true},
         {"[3,1,1000]", false},
         {"[3,1,1000,2000,5]", false},
         {R"({"worker_generation":3})", false},
         {"[4294967296,1,1000,2000]", false}});
  check([](const auto& n) { return read_source_interval(n).has_value(); },
        {{R"({"epoch":0,"quality":{"mixed_epochs":null},"start":0,"end":0})", true},
         {R"({"epoch":1,"quality":"calibrated","start":0,"end":1})", false},
         {R"({"epoch":1,"quality":{"mixed_epochs":1},"start":0,"end":1})", false},
         {R"({"epoch":1,"quality":{"mixed_epochs":{}},"start":0,"end":1})", false},
         {R"([1,"unavailable",0,1])", true}});
  const std::string window = R"({"firstFrame":0,"frames":320,"microphone":{"kind":"disabled","samples":5},)"
                             R"("loopback":["power",320,0.25]})";
  check([](const auto& n) { return read_source_facts(n).has_value(); },
        {{R"({"version":1,"windowFrames":320,"aecActive":false,"unavailable":true,"windows":[]})", true},
         {R"({"version":1,"windowFrames":320,"aecActive":false,"unavailable":true,"unavailableReason":null,"windows":[]})",
          true},
         {R"({"version":256,"windowFrames":320,"aecActive":false,"unavailable":true,"windows":[]})", false},
         {R"({"version":2,"windowFrames":320,"aecActive":false,"unavailable":false,"windows":[)" + window + "]}", true},
         {R"({"version":1,"windowFrames":320,"aecActive":false,"unavailable":true})", false}});
  check([](const auto& n) { return read_input_facts(n).has_value(); },
        {{R"({"kind":"unavailable","samples":5,"extra":1})", false},
         {R"(["measured"])", false},
         {R"({"kind":"Measured","raw":[1,1,0.1,0.5]})", false},
         {R"({"kind":"measured","raw":{"samples":4294967295,"nonzeroSamples":0,"sumSquares":3,"peakAbs":0}})", true},
         {R"({"kind":"power","samples":4294967296,"power":0})", false},
         {R"({"kind":"power","samples":2.5,"power":0})", false},
         {R"({"kind":"power","kind":"power","samples":1,"power":0})", false}});
  check([](const auto& n) { return read_source_windows(n).has_value(); },
        {{"[]", true},
         {"[" + window + "]", true},
         {R"([[0,320,{"kind":"missing"},{"kind":"missing"}]])", false},
         {R"([{"firstFrame":0,"frames":1,"microphone":{"kind":"missing"},"loopback":{"kind":"missing"},)"
          R"("microphoneAfterProcessing":{}}])",
          false}});
  check([](const auto& n) { return read_plain_span_row(n).has_value(); },
        {{R"({"firstFrame":0,"frames":1,"uncertainty":[]})", true},
         {R"({"firstFrame":0,"frames":1})", false},
         {R"({"firstFrame":0,"frames":1,"uncertainty":[],"sourceChunk":"x"})", false}});
  check([](const auto& n) { return read_footer_row(n).has_value(); },
        {{R"({"seal":{"sampleRate":16000,"channels":1,"frames":5,"pcmSha256":""},"metadataComplete":true,)"
          R"("automaticEligible":false,"teamsObservations":{"attached":true,"producerStopped":true,)"
          R"("recordsComplete":true,"clockCalibration":"uncalibrated"}})",
          true},
         {R"({"seal":{"sampleRate":16000,"channels":65536,"frames":5,"pcmSha256":""},"metadataComplete":true,)"
          R"("automaticEligible":false,"teamsObservations":{"attached":true,"producerStopped":true,)"
          R"("recordsComplete":true,"clockCalibration":"uncalibrated"}})",
          false},
         {R"({"seal":{"sampleRate":16000,"channels":1,"frames":5,"pcmSha256":""},"metadataComplete":true,)"
          R"("teamsObservations":{"attached":true,"producerStopped":true,"recordsComplete":true,)"
          R"("clockCalibration":"uncalibrated"}})",
          false}});
}

}  // namespace source_reading_test
}  // namespace quorvil::observation
