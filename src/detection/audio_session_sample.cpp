#include "detection/audio_session_sample.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/text.h"
#include "detection/meeting_apps.h"

namespace quorvil::detection {
namespace {

using platform::audio::StreamDirection;

bool usable_title(const std::string& title) {
  if (title.find('\0') != std::string::npos || !core::is_valid_utf8(title)) return false;
  const auto units = core::utf16_length(title);
  return units >= 1 && units <= kMaxTitleUnits;
}

// The titles of the kept processes' windows, or nothing when access is lost meanwhile.
void add_window_titles(platform::WindowList& windows, std::map<std::int32_t, MeetingAppProcess>& kept) {
  std::unordered_set<std::int32_t> pids;
  for (const auto& [pid, process] : kept) pids.insert(pid);
  auto listed = windows.client_windows(pids);
  if (!listed) return;
  std::unordered_map<std::int32_t, std::vector<std::string>> titles;
  std::size_t total = 0;
  for (const auto& window : *listed) {
    if (total == kMaxTitles) break;
    if (!pids.contains(window.pid)) continue;
    auto& own = titles[window.pid];
    if (own.size() == kMaxTitlesPerProcess || !usable_title(window.title)) continue;
    if (std::ranges::find(own, window.title) != own.end()) continue;
    own.push_back(window.title);
    ++total;
  }
  if (!windows.access()) return;
  for (auto& [pid, found] : titles) kept[pid].window_titles = std::move(found);
}

}  // namespace

core::Result<std::vector<MeetingAppProcess>> sample_meeting_app_processes(const SampleSources& sources) {
  auto streams = QV_TRY(sources.audio.streams());
  std::map<std::int32_t, MeetingAppProcess> kept;
  std::unordered_set<std::int32_t> confirmed;
  for (const auto& stream : streams) {
    const bool known = meeting_app_for_process(stream.binary) != nullptr;
    const bool input = known && stream.running && stream.direction == StreamDirection::Input;
    const bool output = known && stream.running && stream.direction == StreamDirection::Output;
    if (stream.pid == sources.own_pid || !known || (!input && !output)) continue;
    if (!confirmed.contains(stream.pid)) {
      auto running = sources.executable_name(stream.pid);
      if (running.empty()) return core::fail(fmt::format("process {} of {} has ended", stream.pid, stream.binary));
      if (running != stream.binary) {
        return core::fail(fmt::format("process {} runs {}, not {}", stream.pid, running, stream.binary));
      }
      confirmed.insert(stream.pid);
    }
    auto [entry, added] = kept.try_emplace(stream.pid);
    auto& process = entry->second;
    if (added) {
      process.key = fmt::format("{}:{}", stream.binary, stream.pid);
      process.bundle_id = stream.binary;
    } else if (process.bundle_id != stream.binary) {
      return core::fail(fmt::format("process {} names both {} and {}", stream.pid, process.bundle_id, stream.binary));
    }
    process.running_input = process.running_input || input;
    process.running_output = process.running_output || output;
  }
  if (!kept.empty() && sources.windows.access()) add_window_titles(sources.windows, kept);
  std::vector<MeetingAppProcess> processes;
  processes.reserve(kept.size());
  for (auto& [pid, process] : kept) processes.push_back(std::move(process));
  return processes;
}

}  // namespace quorvil::detection
