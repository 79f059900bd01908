// The PulseAudio session source lists the server's streams once and then follows its events:
// against a private server, streams of other programs and one of this program's own that is
// corked and uncorked come and go, and each listing is exact once the server's events have
// arrived; after the server restarts the list is filled anew from the new server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>

#include "core/process.h"
#include "platform/audio/linux/pulse_connection.h"
#include "platform/audio/linux/pulse_sessions.h"
#include "platform/processes/executable_name.h"
#include "support/pulse_server.h"
#include "support/wait.h"

namespace quorvil::platform::audio {
namespace pulse_session_events_test {

using namespace std::chrono_literals;
using linux_pulse::PulseConnection;

constexpr auto kSettle = 30s;

// Direction, binary, process id and whether it runs: what a listing says of a stream.
using Seen = std::tuple<StreamDirection, std::string, std::int32_t, bool>;

// A recording stream of this program on its own connection, corked until told otherwise.
class CorkableRecording {
 public:
  CorkableRecording() {
    PulseConnection::Lock lock(m_connection);
    auto context = m_connection.context();
    if (!context) {
      ADD_FAILURE() << context.error().message;
      return;
    }
    const pa_sample_spec format{PA_SAMPLE_S16LE, 16000, 1};
    m_stream = pa_stream_new(*context, "corkable", &format, nullptr);
    pa_stream_set_state_callback(m_stream, [](pa_stream*, void* c) { static_cast<PulseConnection*>(c)->signal(); },
                                 &m_connection);
    EXPECT_EQ(pa_stream_connect_record(m_stream, nullptr, nullptr, PA_STREAM_START_CORKED), 0);
    auto* stream = m_stream;
    EXPECT_TRUE(m_connection.wait([stream] {
      auto state = pa_stream_get_state(stream);
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    }));
    EXPECT_EQ(pa_stream_get_state(m_stream), PA_STREAM_READY);
  }
  ~CorkableRecording() {
    PulseConnection::Lock lock(m_connection);
    if (m_stream == nullptr) return;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
  }

  void cork(bool corked) {
    PulseConnection::Lock lock(m_connection);
    struct Done {
      PulseConnection* connection;
      bool done = false;
    } done{&m_connection};
    auto* op = pa_stream_cork(
        m_stream, corked ? 1 : 0,
        [](pa_stream*, int, void* d) {
          auto* done = static_cast<Done*>(d);
          done->done = true;
          done->connection->signal();
        },
        &done);
    EXPECT_TRUE(m_connection.wait([&] { return done.done; }, op));
  }

 private:
  PulseConnection m_connection;
  pa_stream* m_stream = nullptr;
};

core::ChildProcess start(const std::vector<std::string>& argv) {
  auto child = core::ChildProcess::spawn({.argv = argv, .null_stdio = true});
  EXPECT_TRUE(child) << child.error().message;
  return std::move(*child);
}

class PulseSessionEventsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server->running()) << server->error(); }

  // Waits until a listing says `expected` (in any order); the last listing or its error.
  void expect_listing(std::vector<Seen> expected) {
    std::ranges::sort(expected);
    std::vector<Seen> seen;
    std::string error;
    testing::wait_until(
        [&] {
          auto listed = source->streams();
          error = listed ? "" : listed.error().message;
          seen.clear();
          if (listed) {
            for (const auto& s : *listed) seen.emplace_back(s.direction, s.binary, s.pid, s.running);
          }
          std::ranges::sort(seen);
          return listed && seen == expected;
        },
        kSettle);
    EXPECT_EQ(error, "");
    EXPECT_EQ(seen, expected);
  }

  std::optional<testing::PulseServer> server{std::in_place};
  std::unique_ptr<AudioSessionSource> source = linux_pulse::make_pulse_session_source();
  const std::string self = executable_name(::getpid());
  const std::int32_t own = ::getpid();
};

TEST_F(PulseSessionEventsTest, TheListFollowsTheServersStreamsAndIsFilledAnewAfterARestart) {
  constexpr auto in = StreamDirection::Input;
  constexpr auto out = StreamDirection::Output;
  expect_listing({});
  auto recorder = start({"pacat", "-r", "--raw"});
  expect_listing({{in, "pacat", recorder.pid(), true}});
  auto player = start({"pacat", "-p", "--raw", "/dev/zero"});
  const std::vector<Seen> both = {{in, "pacat", recorder.pid(), true}, {out, "pacat", player.pid(), true}};
  expect_listing(both);
  {
    CorkableRecording own_stream;
    auto with_own = [&](bool running) {
      auto all = both;
      all.emplace_back(in, self, own, running);
      return all;
    };
    expect_listing(with_own(false));
    for (bool corked : {false, true, false}) {
      SCOPED_TRACE(corked ? "corked" : "uncorked");
      own_stream.cork(corked);
      expect_listing(with_own(!corked));
    }
  }
  expect_listing(both);
  recorder.terminate(5s);
  expect_listing({{out, "pacat", player.pid(), true}});

  // Streams that come and go in quick succession, some ended before they were listed.
  std::vector<core::ChildProcess> churn;
  std::vector<Seen> left = {{out, "pacat", player.pid(), true}};
  for (int i = 0; i < 8; ++i) {
    churn.push_back(i % 2 ? start({"pacat", "-p", "--raw", "/dev/zero"}) : start({"pacat", "-r", "--raw"}));
    if (i % 3 == 0) {
      churn.back().terminate(5s);
    } else {
      left.emplace_back(i % 2 ? out : in, "pacat", churn.back().pid(), true);
    }
  }
  expect_listing(left);
  churn.clear();
  expect_listing({{out, "pacat", player.pid(), true}});

  // The old server's streams go with it; the new server's are listed. The variables keep
  // naming the ended server, as its sound client looks for it again.
  server->end();
  EXPECT_TRUE(testing::wait_until([&] { return !source->streams(); }, kSettle));
  server.emplace();
  ASSERT_TRUE(server->running()) << server->error();
  auto later = start({"pacat", "-r", "--raw"});
  expect_listing({{in, "pacat", later.pid(), true}});
  later.terminate(5s);
  expect_listing({});
}

}  // namespace pulse_session_events_test
}  // namespace quorvil::platform::audio
