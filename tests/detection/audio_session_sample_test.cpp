// One sample of the meeting apps using audio, over scripted streams, processes and windows:
// which streams are kept and merged, which are left out, which fault abandons the whole
// sample, and which window titles a process gets.
#include "detection/audio_session_sample.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/audio/fake/fake_audio_sessions.h"
#include "platform/windows/fake/fake_window_list.h"

namespace quorvil::detection {
namespace audio_session_sample_test {

namespace pa = platform::audio;
using pa::ProcessAudioStream;
using pa::StreamDirection;

constexpr std::int32_t kOwnPid = 50;

ProcessAudioStream in(std::uint32_t index, std::int32_t pid, std::string binary, bool running = true) {
  return {StreamDirection::Input, index, pid, std::move(binary), running};
}
ProcessAudioStream out(std::uint32_t index, std::int32_t pid, std::string binary, bool running = true) {
  return {StreamDirection::Output, index, pid, std::move(binary), running};
}

struct Desk {
  pa::fake::FakeAudioSessions audio;
  platform::fake::FakeWindowList windows;
  // What /proc says runs in each process; a missing one has ended.
  std::map<std::int32_t, std::string> running;
  std::map<std::int32_t, std::int32_t> parents;

  core::Result<std::vector<MeetingAppProcess>> sample() {
    return sample_meeting_app_processes({audio, windows,
                                         [this](std::int32_t pid) {
                                           auto found = running.find(pid);
                                           return found == running.end() ? std::string() : found->second;
                                         },
                                         kOwnPid, [this](std::int32_t pid) -> std::optional<std::int32_t> {
                                           auto found = parents.find(pid);
                                           if (found == parents.end()) return std::nullopt;
                                           return found->second;
                                         }});
  }
};

MeetingAppProcess process(std::string key, std::string bundle_id, bool input, bool output) {
  return {std::move(key), std::move(bundle_id), {}, input, output};
}

TEST(AudioSessionSampleTest, KeepsRunningMeetingAppsMergedByProcess) {
  const struct {
    const char* name;
    std::vector<ProcessAudioStream> streams;
    std::vector<MeetingAppProcess> expected;
  } cases[] = {
      {"a recorder", {in(3, 10, "zoom")}, {process("zoom:10", "zoom", true, false)}},
      {"a player", {out(3, 10, "zoom")}, {process("zoom:10", "zoom", false, true)}},
      {"one process recording and playing",
       {in(3, 10, "teams-for-linux"), out(3, 10, "teams-for-linux")},
       {process("teams-for-linux:10", "teams-for-linux", true, true)}},
      {"two recordings of one process", {in(1, 10, "zoom"), in(2, 10, "zoom")}, {process("zoom:10", "zoom", true, false)}},
      {"ascending process ids",
       {out(1, 30, "chromium"), in(2, 11, "zoom")},
       {process("zoom:11", "zoom", true, false), process("chromium:30", "chromium", false, true)}},
      {"paused streams neither record nor play", {in(1, 10, "zoom", false), out(1, 10, "zoom", false)}, {}},
      {"a paused recording beside a playing one",
       {in(1, 10, "zoom", false), out(1, 10, "zoom")},
       {process("zoom:10", "zoom", false, true)}},
      {"apps not in the table, whatever /proc says", {in(1, 20, "epiphany"), out(2, 21, "parecord")}, {}},
      {"this program's own streams, whatever they name", {in(1, kOwnPid, "zoom"), out(1, kOwnPid, "chrome")}, {}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Desk desk;
    // Every process runs what its stream says, except the ones outside the table.
    for (const auto& s : c.streams) desk.running[s.pid] = s.binary;
    desk.running[21] = "pacat";
    desk.running.erase(kOwnPid);
    desk.audio.set(c.streams);
    auto sampled = desk.sample();
    ASSERT_TRUE(sampled) << sampled.error().message;
    EXPECT_EQ(*sampled, c.expected);
  }
}

TEST(AudioSessionSampleTest, AStreamWhoseProcessCannotBeConfirmedIsLeftOut) {
  const struct {
    const char* name;
    std::vector<ProcessAudioStream> streams;
    std::map<std::int32_t, std::string> running;
    std::vector<MeetingAppProcess> expected;
  } cases[] = {
      {"another program naming a meeting app",
       {in(1, 12, "zoom"), out(2, 13, "zoom")},
       {{12, "pacat"}, {13, "zoom"}},
       {process("zoom:13", "zoom", false, true)}},
      {"a meeting app that has ended",
       {out(1, 12, "chrome"), in(2, 14, "slack")},
       {{14, "slack"}},
       {process("slack:14", "slack", true, false)}},
      {"one process naming two apps",
       {in(1, 12, "chrome"), out(1, 12, "chromium")},
       {{12, "chrome"}},
       {process("chrome:12", "chrome", true, false)}},
      {"a sandboxed app's pid of its own namespace", {in(1, 2, "firefox")}, {{2, "bwrap"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Desk desk;
    desk.running = c.running;
    desk.audio.set(c.streams);
    auto sampled = desk.sample();
    ASSERT_TRUE(sampled) << sampled.error().message;
    EXPECT_EQ(*sampled, c.expected);
  }
}

TEST(AudioSessionSampleTest, AStreamListFailureAbandonsTheWholeSample) {
  Desk desk;
  desk.audio.set(core::fail("PulseAudio: Connection refused"));
  auto sampled = desk.sample();
  ASSERT_FALSE(sampled);
  EXPECT_EQ(sampled.error().message, "PulseAudio: Connection refused");
}

std::vector<platform::ClientWindow> windows_of(std::int32_t pid, int count, const std::string& prefix) {
  std::vector<platform::ClientWindow> windows;
  for (int i = 1; i <= count; ++i) windows.push_back({pid, prefix + std::to_string(i)});
  return windows;
}

std::vector<std::string> titles(const std::string& prefix, int first, int last) {
  std::vector<std::string> found;
  for (int i = first; i <= last; ++i) found.push_back(prefix + std::to_string(i));
  return found;
}

TEST(AudioSessionSampleTest, WindowTitlesAreBoundedCheckedAndNeedAccess) {
  const std::string longest(512, 'a');
  const std::string astral = "\xF0\x9F\x98\x80";  // two UTF-16 units
  std::string astral_longest;
  for (int i = 0; i < 256; ++i) astral_longest += astral;
  std::vector<platform::ClientWindow> checked = {
      {10, ""},
      {10, std::string("with\0nul", 8)},
      {10, "bad \xC3 byte"},
      {10, longest + "a"},
      {10, astral_longest + "a"},
      {10, "Weekly sync"},
      {10, "Weekly sync"},
      {10, longest},
      {10, astral_longest},
      {11, "not kept"},
  };
  const struct {
    const char* name;
    std::deque<bool> access;
    std::optional<std::vector<platform::ClientWindow>> windows;
    std::vector<std::string> expected;
  } cases[] = {
      {"first 16 distinct of 20", {true}, windows_of(10, 20, "Call "), titles("Call ", 1, 16)},
      {"checked titles", {true}, checked, {"Weekly sync", longest, astral_longest}},
      {"no access", {false}, windows_of(10, 3, "Call "), {}},
      {"access lost before the titles are placed", {true, false}, windows_of(10, 3, "Call "), {}},
      {"no window list", {true}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Desk desk;
    desk.running = {{10, "zoom"}, {11, "epiphany"}};
    desk.audio.set(std::vector{in(1, 10, "zoom"), in(2, 11, "epiphany")});
    desk.windows.set_access(c.access);
    desk.windows.set_windows(c.windows);
    auto sampled = desk.sample();
    ASSERT_TRUE(sampled) << sampled.error().message;
    ASSERT_EQ(sampled->size(), 1u);
    EXPECT_EQ(sampled->front().window_titles, c.expected);
  }
}

TEST(AudioSessionSampleTest, AWindowlessProcessHasTheTitlesOfItsNearestWindowedAncestorOfItsProgram) {
  const struct {
    const char* name;
    std::map<std::int32_t, std::int32_t> parents;
    std::map<std::int32_t, std::string> running;
    std::vector<platform::ClientWindow> windows;
    std::vector<std::string> expected;
  } cases[] = {
      {"its own windows first", {{30, 20}}, {{30, "chromium"}, {20, "chromium"}},
       {{20, "Inbox"}, {30, "Own"}}, {"Own"}},
      {"the parent's", {{30, 20}}, {{30, "chromium"}, {20, "chromium"}},
       {{20, "Weekly sync - Google Meet"}}, {"Weekly sync - Google Meet"}},
      {"past a windowless zygote", {{30, 25}, {25, 20}}, {{30, "chromium"}, {25, "chromium"}, {20, "chromium"}},
       {{20, "Weekly sync - Google Meet"}}, {"Weekly sync - Google Meet"}},
      {"never past another program", {{30, 25}, {25, 20}}, {{30, "chromium"}, {25, "bash"}, {20, "chromium"}},
       {{20, "Weekly sync - Google Meet"}, {25, "Terminal"}}, {}},
      {"a parent of another program", {{30, 20}}, {{30, "chromium"}, {20, "chrome"}}, {{20, "Inbox"}}, {}},
      {"a loop of parents", {{30, 20}, {20, 30}}, {{30, "chromium"}, {20, "chromium"}}, {}, {}},
      {"no parent known", {}, {{30, "chromium"}, {20, "chromium"}}, {{20, "Inbox"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Desk desk;
    desk.parents = c.parents;
    desk.running = c.running;
    desk.audio.set(std::vector{in(1, 30, "chromium")});
    desk.windows.set_windows(c.windows);
    auto sampled = desk.sample();
    ASSERT_TRUE(sampled) << sampled.error().message;
    ASSERT_EQ(sampled->size(), 1u);
    EXPECT_EQ(sampled->front().window_titles, c.expected);
  }
}

TEST(AudioSessionSampleTest, TitleCollectionStopsAtSixtyFourInAll) {
  Desk desk;
  std::vector<ProcessAudioStream> streams;
  std::vector<platform::ClientWindow> windows;
  for (std::int32_t pid = 10; pid < 15; ++pid) {
    streams.push_back(out(static_cast<std::uint32_t>(pid), pid, "zoom"));
    desk.running[pid] = "zoom";
    auto own = windows_of(pid, 20, "P" + std::to_string(pid) + " ");
    windows.insert(windows.end(), own.begin(), own.end());
  }
  // The last process's windows come first: the window manager's order counts, not the pids'.
  std::rotate(windows.begin(), windows.end() - 20, windows.end());
  desk.audio.set(streams);
  desk.windows.set_windows(windows);
  auto sampled = desk.sample();
  ASSERT_TRUE(sampled) << sampled.error().message;
  std::map<std::string, std::size_t> counts;
  for (const auto& p : *sampled) counts[p.key] = p.window_titles.size();
  EXPECT_EQ(counts, (std::map<std::string, std::size_t>{
                        {"zoom:14", 16}, {"zoom:10", 16}, {"zoom:11", 16}, {"zoom:12", 16}, {"zoom:13", 0}}));
  EXPECT_EQ(sampled->back().window_titles, titles("P14 ", 1, 16));
}

}  // namespace audio_session_sample_test
}  // namespace quorvil::detection
