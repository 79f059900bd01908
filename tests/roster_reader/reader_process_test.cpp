// The executable in reader mode, through its pipes: requests are sent one at a time, each
// answered before the next is written, and the process ends with the status the protocol
// gives (0 for stop and for input closed between frames, 2 for every fault, without a reply).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/process.h"
#include "core/signals.h"
#include "roster_reader/frame_reader.h"
#include "roster_reader/reader_protocol.h"

namespace quorvil::roster_reader {
namespace reader_process_test {

using namespace std::chrono_literals;

const std::string kToken = "0123456789abcdef0123456789abcdef";

std::string request(std::uint64_t sequence, std::string_view operation, std::string_view token = kToken) {
  return fmt::format(R"({{"version":1,"sequence":{},"token":"{}","operation":"{}"}})", sequence, token, operation) +
         "\n";
}

// A hello request of exactly `bytes` bytes with its line feed (space before the object).
std::string hello_of_size(std::size_t bytes) {
  const std::string frame = request(1, "hello");
  return std::string(bytes - frame.size(), ' ') + frame;
}

// No session bus, no accessibility bus, no display: the reader finds no desktop to read.
core::SpawnOptions reader_options(std::vector<std::string> extra = {}) {
  core::SpawnOptions options;
  options.argv = {QUORVIL_BINARY, "--quorvil-teams-reader-v1"};
  options.argv.insert(options.argv.end(), extra.begin(), extra.end());
  options.env = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvil-test-bus"},
                 {"AT_SPI_BUS_ADDRESS", std::nullopt},
                 {"DISPLAY", std::nullopt},
                 {"WAYLAND_DISPLAY", std::nullopt}};
  options.pipe_stdin = options.pipe_stdout = true;
  return options;
}

struct Conversation {
  std::vector<std::string> frames;  // what the reader wrote, in order
  std::vector<std::string> finals;  // the kinds of its final replies
  core::ExitStatus status;
};

// Sends each step and, when it is to be answered, reads the reader's frames up to that
// request's final reply; then closes the input (unless `keep_open`) and waits for the end.
Conversation converse(const std::vector<std::pair<std::string, bool>>& steps, bool keep_open = false,
                      std::vector<std::string> extra = {}) {
  core::ignore_broken_pipe_signal();  // the reader may end before it has read all of a step
  Conversation out;
  auto child = core::ChildProcess::spawn(reader_options(std::move(extra)));
  if (!child) {
    ADD_FAILURE() << child.error().message;
    return out;
  }
  FrameReader replies(child->stdout_fd());
  for (const auto& [text, answered] : steps) {
    (void)child->write_stdin(text);
    while (answered) {
      auto event = replies.next();
      if (event.kind != FrameEvent::Kind::Line) break;
      out.frames.push_back(event.line);
      auto reply = read_reply(event.line);
      if (!reply) {
        ADD_FAILURE() << event.line << reply.error().message;
        break;
      }
      if (!std::holds_alternative<ProgressResponse>(reply->response)) {
        out.finals.emplace_back(kResponseKinds[reply->response.index()]);
        break;
      }
    }
  }
  if (!keep_open) child->close_stdin();
  for (auto event = replies.next(); event.kind == FrameEvent::Kind::Line; event = replies.next()) {
    out.frames.push_back(event.line);
  }
  auto status = child->wait_for(60s);
  if (!status) ADD_FAILURE() << "the reader did not end";
  out.status = status.value_or(core::ExitStatus{});
  return out;
}

TEST(ReaderProcessTest, HelloAnswersTheSelectorSet) {
  auto talk = converse({{request(1, "hello"), true}});
  EXPECT_EQ(talk.status.code, 0);
  ASSERT_EQ(talk.frames.size(), 1u);
  EXPECT_EQ(talk.frames[0], R"({"version":1,"sequence":1,"token":")" + kToken +
                                R"(","response":{"kind":"hello","adapter":"quorvil-roster-selectors-en-2025.01",)"
                                R"("qualified":false}})" +
                                "\n");
}

TEST(ReaderProcessTest, ExitStatuses) {
  using Steps = std::vector<std::pair<std::string, bool>>;
  struct Case {
    const char* what;
    Steps steps;
    int status;
    std::vector<std::string> finals;
  };
  const std::string half = request(1, "hello").substr(0, 20);
  const std::vector<Case> cases = {
      {"input closed between frames", {}, 0, {}},
      {"sequences 1, 2, 5",
       {{request(1, "hello"), true}, {request(2, "hello"), true}, {request(5, "hello"), true}},
       0,
       {"hello", "hello", "hello"}},
      {"sequence 0", {{request(0, "hello"), false}}, 2, {}},
      {"5 then 5", {{request(5, "hello"), true}, {request(5, "hello"), false}}, 2, {"hello"}},
      {"an uppercase token", {{request(1, "hello", "0123456789ABCDEF0123456789abcdef"), false}}, 2, {}},
      {"a token with hyphens", {{request(1, "hello", "01234567-89ab-cdef-0123-456789abcdef"), false}}, 2, {}},
      {"version 2",
       {{R"({"version":2,"sequence":1,"token":")" + kToken +
             R"(","operation":"hello"})"
             "\n",
         false}},
       2,
       {}},
      {"an unknown operation", {{request(1, "replay"), false}}, 2, {}},
      {"a request of 262,144 bytes", {{hello_of_size(kFrameByteLimit), true}}, 0, {"hello"}},
      {"a request of 262,145 bytes", {{hello_of_size(kFrameByteLimit + 1), false}}, 2, {}},
      {"half a frame, then the end", {{half, false}}, 2, {}},
      {"capture_scan", {{request(1, "capture_scan"), false}}, 2, {}},
      {"stop", {{request(1, "hello"), true}, {request(2, "stop"), true}}, 0, {"hello", "stopped"}},
  };
  for (const auto& c : cases) {
    auto talk = converse(c.steps);
    EXPECT_EQ(talk.status.code, c.status) << c.what;
    EXPECT_EQ(talk.finals, c.finals) << c.what;
    EXPECT_EQ(talk.frames.size(), c.finals.size()) << c.what;
  }
}

// Stop ends the reader though its input stays open; a further argument ends it before it
// reads any.
TEST(ReaderProcessTest, EndsWithoutWaitingForInput) {
  auto stopped = converse({{request(1, "stop"), true}}, true);
  EXPECT_EQ(stopped.status.code, 0);
  EXPECT_EQ(stopped.finals, std::vector<std::string>{"stopped"});
  auto refused = converse({}, true, {"extra"});
  EXPECT_EQ(refused.status.code, 2);
  EXPECT_TRUE(refused.frames.empty());
}

// With no accessibility bus every scan answers permission_required after trying the set-up
// again: no roster is read, and nothing was kept from the scan before.
TEST(ReaderProcessTest, WithoutABusEveryScanTriesTheSetUpAgain) {
  auto talk = converse({{request(1, "scan"), true}, {request(2, "scan"), true}});
  EXPECT_EQ(talk.status.code, 0);
  std::vector<std::string> expected;
  for (int sequence : {1, 2}) {
    const std::string head = fmt::format(R"({{"version":1,"sequence":{},"token":"{}","response":)", sequence, kToken);
    expected.push_back(head + R"({"kind":"progress","progress":{"stage":"initializing_accessibility"}}})"
                              "\n");
    expected.push_back(head + R"({"kind":"progress","progress":{"stage":"writing_reply"}}})"
                              "\n");
    expected.push_back(head + R"({"kind":"scan","result":{"status":"unavailable","reason":"permission_required"}}})"
                              "\n");
  }
  EXPECT_EQ(talk.frames, expected);
}

}  // namespace reader_process_test
}  // namespace quorvil::roster_reader
