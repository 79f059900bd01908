// The reader protocol's frames: what the encoder writes (and what it does at the 262,144-byte
// bound), what the request and reply readers accept and refuse, and the progress and
// diagnostic records inside replies.
#include "roster_reader/reader_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_tree.h"

namespace quorvil::roster_reader {
namespace reader_protocol_test {

const std::string kToken = "0123456789abcdef0123456789abcdef";

struct Row {
  std::string text;
  // The start of the expected error message; empty when the text reads.
  std::string error;
};

template <class Read>
void expect_rows(const std::vector<Row>& rows, Read read) {
  for (const auto& row : rows) {
    auto got = read(row.text);
    if (row.error.empty()) {
      EXPECT_TRUE(got) << row.text << ": " << got.error().message;
    } else if (got) {
      ADD_FAILURE() << row.text << " was read";
    } else {
      EXPECT_TRUE(got.error().message.starts_with(row.error)) << row.text << ": " << got.error().message;
    }
  }
}

std::string request_text(std::string_view operation) {
  return R"({"version":1,"sequence":7,"token":")" + kToken + R"(","operation":)" + std::string(operation) + "}";
}

std::string reply_text(std::string_view response) {
  return R"({"version":1,"sequence":7,"token":")" + kToken + R"(","response":)" + std::string(response) + "}";
}

observation::CompleteScan complete_scan() {
  observation::CompleteScan scan;
  scan.surface = 1;
  scan.build = observation::LinuxReaderVersion{"quorvil-atspi-reader", "1.0"};
  scan.participants = {{"Ada", observation::ParticipantActivity::Active, true, false}};
  return scan;
}

TEST(ReaderRequestReading, FormsAcceptedAndRefused) {
  const std::string t = "\"" + kToken + "\"";
  const std::vector<Row> rows = {
      {request_text(R"("hello")"), ""},
      {request_text(R"({"stop":null})"), ""},
      {" \t" + request_text(R"("scan")") + "\r\n", ""},
      {R"({"operation":"capture_scan","token":)" + t + R"(,"sequence":2,"version":1})", ""},
      {"[1,2," + t + R"(,"scan"])", ""},
      {"[1,2," + t + "]", "invalid length 3"},
      {request_text(R"("scan")") + " x", "[json.exception.parse_error"},
      {"  \n", "[json.exception.parse_error"},
      {R"({"version":1,"sequence":7,"token":"x"})", "missing field `operation`"},
      {R"({"version":1,"version":1,"sequence":7,"token":"x","operation":"scan"})", "duplicate field `version`"},
      {R"({"version":1,"sequence":7,"token":"x","operation":"scan","extra":0})", "unknown field `extra`"},
      {R"({"version":256,"sequence":7,"token":"x","operation":"scan"})", "invalid value: integer `256`"},
      {R"({"version":1,"sequence":-1,"token":"x","operation":"scan"})", "invalid value: integer `-1`"},
      {R"({"version":1,"sequence":1.0,"token":"x","operation":"scan"})", "invalid type: floating point `1.0`"},
      {R"({"version":1,"sequence":1,"token":7,"operation":"scan"})", "invalid type: integer `7`"},
      {request_text(R"("replay")"), "unknown variant `replay`"},
      {request_text(R"({"scan":null,"stop":null})"), "invalid value: map"},
      {request_text(R"({"scan":1})"), "invalid type: integer `1`"},
      {request_text("1"), "invalid type: integer `1`"},
      {"5", "invalid type: integer `5`, expected struct Request"},
  };
  expect_rows(rows, [](const std::string& text) { return read_request(text); });
  auto read = read_request("[1,2," + t + R"(,{"stop":null}])");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (Request{1, 2, kToken, Operation::Stop}));
}

TEST(ReaderRequestReading, TokenIsThirtyTwoLowercaseHexDigits) {
  EXPECT_TRUE(is_request_token(kToken));
  const std::vector<std::string> bad_tokens = {kToken.substr(1), kToken + "0", "0123456789ABCDEF0123456789abcdef",
                                               "01234567-89ab-cdef-0123-456789abcdef", std::string(31, 'a') + "g"};
  for (const auto& bad : bad_tokens) {
    EXPECT_FALSE(is_request_token(bad)) << bad;
  }
}

TEST(ReaderReplyReading, ResponsesAcceptedAndRefused) {
  const std::string t = "\"" + kToken + "\"";
  const std::vector<Row> rows = {
      {reply_text(R"({"kind":"hello","adapter":"a","qualified":false})"), ""},
      {reply_text(R"({"adapter":"a","qualified":true,"kind":"hello"})"), ""},
      {reply_text(R"(["hello","a",false])"), ""},
      {reply_text(R"({"kind":"stopped","anything":[1,2]})"), ""},
      {"[1,7," + t + R"(,["stopped",1]])", ""},
      {reply_text(R"({"kind":"scan","result":{"status":"unavailable","reason":"timed_out"}})"), ""},
      {reply_text(R"({"kind":"progress","progress":{"stage":"writing_reply"}})"), ""},
      {reply_text(R"({"kind":"captured_scan","result":{"status":"unavailable","reason":"no_candidate"},)"
                  R"("diagnostic":{"state":"skipped","reason":"why"}})"),
       ""},
      {reply_text(R"({"kind":"hello","adapter":"a","qualified":false,"extra":1})"), "unknown field `extra`"},
      {reply_text(R"({"kind":"hello","adapter":"a"})"), "missing field `qualified`"},
      {reply_text(R"({"kind":"stopped","kind":"stopped"})"), "duplicate field `kind`"},
      {reply_text(R"({"kind":4})"), "invalid type: integer `4`"},
      {reply_text(R"({"kind":"done"})"), "unknown variant `done`"},
      {reply_text(R"({"adapter":"a"})"), "missing field `kind`"},
      {reply_text(R"({"kind":"progress"})"), "missing field `progress`"},
      {reply_text(R"({"kind":"captured_scan","result":{"status":"unavailable","reason":"no_candidate"}})"),
       "missing field `diagnostic`"},
      {reply_text(R"({"kind":"scan","result":{"status":"complete"}})"), "missing field `surface`"},
      {R"({"version":1,"sequence":7,"token":"t","response":{"kind":"stopped"},"extra":0})", "unknown field `extra`"},
      {R"({"version":1,"sequence":7,"response":{"kind":"stopped"}})", "missing field `token`"},
  };
  expect_rows(rows, [](const std::string& text) { return read_reply(text); });
}

TEST(ReaderProgressReading, StagesAndTheirKeys) {
  const std::vector<Row> rows = {
      {R"({"stage":"discovering_teams","index":1,"extra":"x"})", ""},
      {R"({"stage":8})", ""},
      {R"({"index":1,"total":2,"rosters_found":0,"phase":"walking_tree","stage":"window"})", ""},
      {R"({"stage":"window","index":1,"total":2,"rosters_found":0,"phase":{"parsing_roster":null}})", ""},
      {R"({"stage":"no_candidate","teams_processes":1,"eligible_windows":2,"marker_misses":3,)"
       R"("marker_search_failures":4,"parsed_without_roster":5})",
       ""},
      {R"({"stage":9})", "invalid type: integer `9`"},
      {R"({"stage":"napping"})", "unknown variant `napping`"},
      {R"({"stage":"writing_reply","stage":"writing_reply"})", "duplicate field `stage`"},
      {R"({"index":1})", "missing field `stage`"},
      {R"({"stage":"window","index":1,"total":2,"phase":"walking_tree"})", "missing field `rosters_found`"},
      {R"({"stage":"window","index":1,"total":2,"rosters_found":0,"phase":"walking_tree","x":1})", "unknown field `x`"},
      {R"({"stage":"window","index":1,"total":2,"rosters_found":0,"phase":{"walking_tree":null,"opening_root":null}})",
       "invalid value: map"},
      {R"({"stage":"window","index":1,"total":2,"rosters_found":0,"phase":"resting"})", "unknown variant `resting`"},
      {R"({"stage":"no_candidate","teams_processes":-1,"eligible_windows":2,"marker_misses":3,)"
       R"("marker_search_failures":4,"parsed_without_roster":5})",
       "invalid value: integer `-1`"},
  };
  expect_rows(rows, [](const std::string& text) { return read_worker_progress(*core::parse_json_tree(text)); });
  auto window = read_worker_progress(
      *core::parse_json_tree(R"({"stage":4,"index":3,"total":4,"rosters_found":1,"phase":{"parsing_roster":null}})"));
  ASSERT_TRUE(window);
  EXPECT_EQ(window->window, (WindowProgress{3, 4, 1, WindowPhase::ParsingRoster}));
  auto bare = read_worker_progress(*core::parse_json_tree(R"({"stage":"enumerating_windows","x":1})"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->stage, ProgressStage::EnumeratingWindows);
}

TEST(ReaderDiagnosticReading, StatesAndTheirKeys) {
  const std::vector<Row> rows = {
      {R"({"zip_base64":"UEs=","sha256":"ab","state":"snapshot"})", ""},
      {R"({"state":1,"reason":"off"})", ""},
      {R"(["unavailable","transport_byte_limit"])", ""},
      {R"({"state":"skipped","reason":"off","sha256":"ab"})", "unknown field `sha256`"},
      {R"({"state":"snapshot","sha256":"ab"})", "missing field `zip_base64`"},
      {R"({"state":3,"reason":"off"})", "invalid type: integer `3`"},
      {R"({"state":"lost","reason":"off"})", "unknown variant `lost`"},
      {R"({"state":"skipped","state":"skipped","reason":"off"})", "duplicate field `state`"},
      {R"({"state":"unavailable","reason":"a","reason":"b"})", "duplicate field `reason`"},
  };
  expect_rows(rows, [](const std::string& text) { return read_diagnostic_capture(*core::parse_json_tree(text)); });
}

// Every kind, stage and state the encoder writes reads back as it was, keys in their order.
TEST(ReaderMessageEncoding, EveryResponseReadsBack) {
  std::vector<Response> responses = {
      HelloResponse{"quorvil-roster-selectors-en-2025.01", false},
      StoppedResponse{},
      ScanResponse{observation::UnavailableScan{observation::ScanUnavailableReason::PermissionRequired}},
      ScanResponse{complete_scan()},
      CapturedScanResponse{complete_scan(), DiagnosticSnapshot{"ab", "UEs="}},
      CapturedScanResponse{complete_scan(), DiagnosticSkipped{"off"}},
      ProgressResponse{{.stage = ProgressStage::NoCandidate, .counts = {1, 2, 3, 4, 5}}},
  };
  for (std::size_t stage = 0; stage < kProgressStageNames.size(); ++stage) {
    if (stage == static_cast<std::size_t>(ProgressStage::NoCandidate)) continue;
    WorkerProgress progress{.stage = static_cast<ProgressStage>(stage)};
    if (progress.stage == ProgressStage::Window) progress.window = {2, 3, 1, WindowPhase::SkippedWithoutCallMarker};
    responses.push_back(ProgressResponse{progress});
  }
  for (const auto& response : responses) {
    Reply reply{.sequence = 18446744073709551615ull, .token = kToken, .response = response};
    auto frame = encode_reader_message(reply);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame->ends_with('\n'));
    EXPECT_EQ(frame->find_first_of(" \n"), frame->size() - 1) << *frame;
    auto read = read_reply(*frame);
    ASSERT_TRUE(read) << *frame << read.error().message;
    EXPECT_EQ(*read, reply) << *frame;
  }
  EXPECT_EQ(*encode_reader_message({.sequence = 1, .token = kToken, .response = HelloResponse{"a", false}}),
            R"({"version":1,"sequence":1,"token":")" + kToken +
                R"(","response":{"kind":"hello","adapter":"a","qualified":false}})" + "\n");
  EXPECT_EQ(*encode_reader_message({.sequence = 2,
                                    .token = kToken,
                                    .response = ProgressResponse{{.stage = ProgressStage::Window,
                                                                  .window = {1, 2, 0, WindowPhase::WalkingTree}}}}),
            R"({"version":1,"sequence":2,"token":")" + kToken +
                R"(","response":{"kind":"progress","progress":{"stage":"window","index":1,"total":2,)"
                R"("rosters_found":0,"phase":"walking_tree"}}})" +
                "\n");
}

// A reply padded so that its JSON is exactly `json_bytes` long.
Reply padded_reply(bool captured, std::size_t json_bytes) {
  auto scan = complete_scan();
  scan.joined_names = {""};
  Reply reply{.sequence = 3, .token = kToken};
  auto build = [&] {
    if (captured) {
      reply.response = CapturedScanResponse{scan, DiagnosticSnapshot{"ab", std::string(json_bytes / 2, 'A')}};
    } else {
      reply.response = ScanResponse{scan};
    }
  };
  build();
  const std::size_t now = encode_reader_message(reply)->size() - 1;
  scan.joined_names = {std::string(json_bytes - now, 'x')};
  build();
  return reply;
}

TEST(ReaderMessageEncoding, TheFrameBound) {
  struct Case {
    bool captured;
    std::size_t json_bytes;
    // The frame's length; 0: no frame.
    std::size_t frame_bytes;
    bool diagnostic_replaced;
  };
  const Case cases[] = {
      {true, kFrameByteLimit - 1, kFrameByteLimit, false},
      {true, kFrameByteLimit, 0, true},
      {true, kFrameByteLimit + 4096, 0, true},
      {false, kFrameByteLimit - 1, kFrameByteLimit, false},
      {false, kFrameByteLimit, 0, false},
  };
  for (const auto& c : cases) {
    Reply reply = padded_reply(c.captured, c.json_bytes);
    auto frame = encode_reader_message(reply);
    if (c.diagnostic_replaced) {
      ASSERT_TRUE(frame) << c.json_bytes;
      auto read = read_reply(*frame);
      ASSERT_TRUE(read);
      const auto& captured = std::get<CapturedScanResponse>(read->response);
      EXPECT_EQ(captured.diagnostic, DiagnosticCapture(DiagnosticUnavailable{"transport_byte_limit"}));
      EXPECT_EQ(captured.result, std::get<CapturedScanResponse>(reply.response).result);
      EXPECT_NE(frame->find(R"("diagnostic":{"state":"unavailable","reason":"transport_byte_limit"}})"),
                std::string::npos);
    } else if (c.frame_bytes == 0) {
      EXPECT_FALSE(frame) << c.json_bytes;
    } else {
      ASSERT_TRUE(frame) << c.json_bytes;
      EXPECT_EQ(frame->size(), c.frame_bytes);
      EXPECT_EQ(read_reply(*frame).value(), reply);
    }
  }
  // A captured scan whose result alone does not fit gives no frame either.
  Reply too_big = padded_reply(false, kFrameByteLimit + 10);
  too_big.response = CapturedScanResponse{std::get<ScanResponse>(too_big.response).result, DiagnosticSkipped{"x"}};
  EXPECT_FALSE(encode_reader_message(too_big));
}

}  // namespace reader_protocol_test
}  // namespace quorvil::roster_reader
