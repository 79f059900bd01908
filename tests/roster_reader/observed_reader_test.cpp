// The participant observer with the real reader, this build's executable in its reader mode,
// on a desktop without an accessibility bus: every scan journals the reason, the front end is
// told it once, and the stop ends the reader cleanly.
#include <gtest/gtest.h>

#include <mutex>

#include "core/join_handle.h"
#include "observation/participant_observer.h"
#include "roster_reader/reader_supervisor.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/wait.h"

namespace quorvil::roster_reader {
namespace observed_reader_test {

using namespace std::chrono_literals;

class KeepingChannel final : public observation::ObservationChannel {
 public:
  explicit KeepingChannel(observation::ObservationSink& sink) : m_sink(sink) {}
  bool offer_observation(observation::ObservationRecord record) override {
    std::lock_guard lock(mutex);
    records.push_back(std::move(record));
    m_sink.in_flight.fetch_sub(1);
    return true;
  }
  bool offer_observer_stopped(bool clean) override {
    std::lock_guard lock(mutex);
    stopped = clean;
    return true;
  }
  std::size_t scans() {
    std::lock_guard lock(mutex);
    return std::ranges::count_if(records, [](const auto& r) { return std::holds_alternative<observation::ScanObservation>(r); });
  }
  std::mutex mutex;
  std::vector<observation::ObservationRecord> records;
  std::optional<bool> stopped;

 private:
  observation::ObservationSink& m_sink;
};

TEST(ObservedReaderTest, WithoutAnAccessibilityBusEveryScanSaysPermissionRequiredAndTheStopIsClean) {
  testing::ScopedEnv env;
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvil-bus").set("AT_SPI_BUS_ADDRESS", std::nullopt);
  env.set("DISPLAY", std::nullopt);
  SupervisorSettings settings;
  settings.executable = QUORVIL_BINARY;
  settings.hello_deadline = 30s;  // a loaded machine starts and ends a program of this size slowly
  settings.exit_wait = 30s;
  auto sink = std::make_shared<observation::ObservationSink>();
  auto channel = std::make_shared<KeepingChannel>(*sink);
  sink->channel = channel;
  std::mutex mutex;
  std::vector<observation::ParticipantsReading> readings;
  observation::ParticipantObserverRun run;
  run.sink = sink;
  run.capture_run = "run-1";
  run.origin = std::chrono::steady_clock::now();
  run.state = std::make_shared<std::atomic<std::uint64_t>>(2);
  run.stop = {std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<bool>>(false)};
  run.supervision = make_reader_supervisor(settings);
  run.clock = observation::steady_observer_clock();
  run.on_reading = [&](const observation::ParticipantsReading& reading) {
    std::lock_guard lock(mutex);
    readings.push_back(reading);
  };
  auto task = core::JoinHandle<bool>::spawn(observation::run_participant_observer(run));
  ASSERT_TRUE(testing::wait_until([&] { return channel->scans() >= 2; }, 60s));
  run.stop.own->store(true);
  ASSERT_TRUE(testing::run(task.wait_for(10s)));
  EXPECT_EQ(task.take_value(), std::optional<bool>(true));

  std::lock_guard lock(channel->mutex);
  EXPECT_EQ(channel->stopped, std::optional<bool>(true));
  for (const auto& record : channel->records) {
    const auto* scan = std::get_if<observation::ScanObservation>(&record);
    if (!scan) continue;
    EXPECT_EQ(scan->worker_generation, 1u);
    EXPECT_EQ(scan->result, observation::TeamsScan(observation::UnavailableScan{
                                observation::ScanUnavailableReason::PermissionRequired}));
  }
  EXPECT_FALSE(sink->records_incomplete.load());
  std::lock_guard told(mutex);
  EXPECT_EQ(readings, (std::vector<observation::ParticipantsReading>{{"permission_required", 0}}));
}

}  // namespace observed_reader_test
}  // namespace quorvil::roster_reader
