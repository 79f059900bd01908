// The observer's thread over a scripted sound server: it sleeps until a lease arrives and
// samples at once, stops when the last lease goes, and while no lease is held it neither
// samples nor wakes; over a source that tells of its changes it samples only when told.
#include "detection/audio_session_observer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/windows/fake/fake_window_list.h"
#include "support/wait.h"

namespace quorvil::detection {
namespace audio_session_observer_test {

using namespace std::chrono_literals;

// Counts the listings the observer asks for; there is never a stream.
class CountedSessions : public platform::audio::AudioSessionSource {
 public:
  explicit CountedSessions(std::atomic<int>& listings) : m_listings(listings) {}
  core::Result<std::vector<platform::audio::ProcessAudioStream>> streams() override {
    ++m_listings;
    return std::vector<platform::audio::ProcessAudioStream>{};
  }

 private:
  std::atomic<int>& m_listings;
};

AudioSessionObserver::Sources counted(std::atomic<int>& listings, std::chrono::milliseconds cadence) {
  return {.audio = [&listings] { return std::make_unique<CountedSessions>(listings); },
          .windows = [] { return std::make_unique<platform::fake::FakeWindowList>(); },
          .executable_name = [](std::int32_t) { return std::string(); },
          .own_pid = 1,
          .cadence = cadence};
}

// This process's observer threads (the kernel keeps 15 characters of a thread's name).
std::set<std::string> observer_threads() {
  std::set<std::string> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == "audio-session-o") found.insert(task.path().filename());
  }
  return found;
}

long voluntary_switches(const std::string& tid) {
  std::ifstream status("/proc/self/task/" + tid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(line.find(':') + 1));
  }
  return -1;
}

TEST(AudioSessionObserverTest, ALeaseWakesTheObserverAndTheLastReleaseStopsIt) {
  // A day between samples: whatever happens within the test is the work of the leases alone.
  std::atomic<int> listings{0};
  AudioSessionObserver observer(counted(listings, 24h));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    auto lease = observer.lease();
    ASSERT_TRUE(testing::wait_until([&] { return observer.snapshot().has_value(); }, 30s));
    EXPECT_EQ(listings.load(), round);
    lease.release();
    ASSERT_TRUE(testing::wait_until([&] { return !observer.snapshot().has_value(); }, 30s));
  }
  EXPECT_EQ(listings.load(), 2);
}

// A window list that counts how many of its kind are alive.
class CountedWindows : public platform::fake::FakeWindowList {
 public:
  explicit CountedWindows(std::atomic<int>& alive) : m_alive(alive) { ++m_alive; }
  ~CountedWindows() override { --m_alive; }

 private:
  std::atomic<int>& m_alive;
};

TEST(AudioSessionObserverTest, TheWindowListLastsALease) {
  std::atomic<int> listings{0};
  std::atomic<int> made{0};
  std::atomic<int> alive{0};
  auto sources = counted(listings, 24h);
  sources.windows = [&] {
    ++made;
    return std::make_unique<CountedWindows>(alive);
  };
  AudioSessionObserver observer(std::move(sources));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    auto lease = observer.lease();
    ASSERT_TRUE(testing::wait_until([&] { return observer.snapshot().has_value(); }, 30s));
    EXPECT_EQ(made.load(), round);
    EXPECT_EQ(alive.load(), 1);
    lease.release();
    ASSERT_TRUE(testing::wait_until([&] { return alive.load() == 0; }, 30s));
  }
}

TEST(AudioSessionObserverTest, WithoutAnActiveLeaseItNeitherSamplesNorWakes) {
  const auto before = observer_threads();
  std::atomic<int> idle_listings{0};
  AudioSessionObserver idle(counted(idle_listings, 1ms));
  auto inactive = idle.lease(false);
  std::set<std::string> added;
  ASSERT_TRUE(testing::wait_until(
      [&] {
        added.clear();
        for (const auto& tid : observer_threads()) {
          if (!before.contains(tid)) added.insert(tid);
        }
        return added.size() == 1;
      },
      30s));
  const auto tid = *added.begin();
  const auto switches = voluntary_switches(tid);

  // A leased twin with the same cadence marks the time that passes: fifty of its samples.
  std::atomic<int> busy_listings{0};
  AudioSessionObserver busy(counted(busy_listings, 1ms));
  auto lease = busy.lease();
  ASSERT_TRUE(testing::wait_until([&] { return busy_listings.load() >= 50; }, 30s));
  EXPECT_EQ(idle_listings.load(), 0);
  EXPECT_FALSE(idle.snapshot().has_value());
  // At most the one switch of going to sleep, had it not slept yet when first counted.
  EXPECT_LE(voluntary_switches(tid) - switches, 1);
}

// A source that tells of its changes when the test calls `tell`; it counts the listings asked
// and fails them while `failing`.
class FollowedSessions : public platform::audio::AudioSessionSource {
 public:
  FollowedSessions(std::atomic<int>& listings, std::atomic<bool>& failing, std::function<void()>& tell)
      : m_listings(listings), m_failing(failing), m_tell(tell) {}
  core::Result<std::vector<platform::audio::ProcessAudioStream>> streams() override {
    ++m_listings;
    if (m_failing.load()) return core::fail("the server did not answer");
    return std::vector<platform::audio::ProcessAudioStream>{};
  }
  bool follow_changes(std::function<void()> changed) override {
    m_tell = std::move(changed);
    return true;
  }

 private:
  std::atomic<int>& m_listings;
  std::atomic<bool>& m_failing;
  std::function<void()>& m_tell;
};

TEST(AudioSessionObserverTest, ASourceThatTellsOfItsChangesIsSampledOnlyWhenItTells) {
  std::atomic<int> listings{0};
  std::atomic<bool> failing{false};
  std::function<void()> tell;
  auto sources = counted(listings, 1ms);
  sources.audio = [&] { return std::make_unique<FollowedSessions>(listings, failing, tell); };
  AudioSessionObserver observer(std::move(sources));
  auto lease = observer.lease();
  ASSERT_TRUE(testing::wait_until([&] { return observer.snapshot().has_value(); }, 30s));
  ASSERT_TRUE(tell);
  // A twin that samples as often as the cadence says marks the time that passes.
  std::atomic<int> marks{0};
  AudioSessionObserver twin(counted(marks, 1ms));
  auto twin_lease = twin.lease();
  ASSERT_TRUE(testing::wait_until([&] { return marks.load() >= 50; }, 30s));
  EXPECT_EQ(listings.load(), 1);
  // Unsampled, the snapshot stands for the moment it is read.
  const auto before = std::chrono::steady_clock::now();
  auto seen = observer.snapshot();
  ASSERT_TRUE(seen && seen->processes);
  EXPECT_GE(seen->sampled_at, before);
  EXPECT_EQ(seen->sampled_at, seen->observed_at);

  // Told of a change, it samples once more.
  tell();
  ASSERT_TRUE(testing::wait_until([&] { return listings.load() == 2; }, 30s));
  // A failed sample is no state to keep: it is sampled again on the cadence.
  failing = true;
  tell();
  ASSERT_TRUE(testing::wait_until([&] { return listings.load() >= 5; }, 30s));
  seen = observer.snapshot();
  ASSERT_TRUE(seen);
  EXPECT_FALSE(seen->processes);
  failing = false;
  // Answering again, it is kept current once more and the timed samples stop.
  ASSERT_TRUE(testing::wait_until([&] {
    auto s = observer.snapshot();
    return s && s->processes;
  }, 30s));
  const int settled = listings.load();
  const int marked = marks.load();
  ASSERT_TRUE(testing::wait_until([&] { return marks.load() >= marked + 50; }, 30s));
  EXPECT_EQ(listings.load(), settled);
}

// A followed source whose listings after the first wait until the test lets each go; it
// counts the listings that began.
class HeldSessions : public FollowedSessions {
 public:
  HeldSessions(std::atomic<int>& listings, std::atomic<bool>& failing, std::function<void()>& tell,
               std::atomic<int>& begun, std::atomic<int>& let_go)
      : FollowedSessions(listings, failing, tell), m_begun(begun), m_let_go(let_go) {}
  core::Result<std::vector<platform::audio::ProcessAudioStream>> streams() override {
    const int listing = ++m_begun;
    for (int seen = m_let_go.load(); seen < listing; seen = m_let_go.load()) m_let_go.wait(seen);
    return FollowedSessions::streams();
  }

 private:
  std::atomic<int>& m_begun;
  std::atomic<int>& m_let_go;
};

TEST(AudioSessionObserverTest, TheRevisionNamesASnapshotOnlyWhileItIsKeptCurrent) {
  std::atomic<int> listings{0};
  std::atomic<bool> failing{false};
  std::atomic<int> begun{0};
  std::atomic<int> let_go{1};
  std::function<void()> tell;
  auto sources = counted(listings, 24h);
  sources.audio = [&] { return std::make_unique<HeldSessions>(listings, failing, tell, begun, let_go); };
  AudioSessionObserver observer(std::move(sources));
  EXPECT_EQ(observer.current_revision(), 0u);
  auto lease = observer.lease();
  ASSERT_TRUE(testing::wait_until([&] { return observer.current_revision() != 0; }, 30s));
  const auto first = observer.current_revision();
  ASSERT_TRUE(tell);
  // Told of a change, the snapshot may no longer hold while the sample runs.
  tell();
  ASSERT_TRUE(testing::wait_until([&] { return begun.load() == 2; }, 30s));
  EXPECT_EQ(observer.current_revision(), 0u);
  // Let every listing from here on go at once.
  let_go = 1 << 30;
  let_go.notify_all();
  ASSERT_TRUE(testing::wait_until([&] { return observer.current_revision() != 0; }, 30s));
  EXPECT_NE(observer.current_revision(), first);
  lease.release();
  ASSERT_TRUE(testing::wait_until([&] { return !observer.snapshot().has_value(); }, 30s));
  EXPECT_EQ(observer.current_revision(), 0u);

  // A source that tells of nothing has every snapshot age: none is current.
  std::atomic<int> timed{0};
  AudioSessionObserver sampled(counted(timed, 1ms));
  auto timed_lease = sampled.lease();
  ASSERT_TRUE(testing::wait_until([&] { return timed.load() >= 5; }, 30s));
  EXPECT_EQ(sampled.current_revision(), 0u);
}

}  // namespace audio_session_observer_test
}  // namespace quorvil::detection
