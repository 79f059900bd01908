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
  // What each process runs, asked once a sample; empty when it has ended.
  std::unordered_map<std::int32_t, std::string> running;
  for (const auto& stream : streams) {
    const bool known = meeting_app_for_process(stream.binary) != nullptr;
    const bool input = known && stream.running && stream.direction == StreamDirection::Input;
    const bool output = known && stream.running && stream.direction == StreamDirection::Output;
    if (stream.pid == sources.own_pid || !known || (!input && !output)) continue;
    auto [asked, fresh] = running.try_emplace(stream.pid);
    if (fresh) asked->second = sources.executable_name(stream.pid);
    // A process that ended, or one whose pid is not ours to read (a sandbox's namespace),
    // cannot be confirmed: its stream is left out and the others still count.
    if (asked->second != stream.binary) continue;
    auto [entry, added] = kept.try_emplace(stream.pid);
    auto& process = entry->second;
    if (added) {
      process.key = fmt::format("{}:{}", stream.binary, stream.pid);
      process.bundle_id = stream.binary;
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
