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

// The kept process's ancestors that run its executable, nearest first.
std::vector<std::int32_t> same_program_ancestors(const SampleSources& sources, std::int32_t pid,
                                                 const std::string& binary) {
  std::vector<std::int32_t> ancestors;
  if (!sources.parent_pid) return ancestors;
  auto parent = sources.parent_pid(pid);
  while (parent && *parent > 1 && ancestors.size() < kMaxTitleAncestors &&
         std::ranges::find(ancestors, *parent) == ancestors.end() && sources.executable_name(*parent) == binary) {
    ancestors.push_back(*parent);
    parent = sources.parent_pid(*parent);
  }
  return ancestors;
}

// The titles of the kept processes' windows (or of their nearest windowed ancestor's), or
// nothing when access is lost meanwhile.
void add_window_titles(const SampleSources& sources, std::map<std::int32_t, MeetingAppProcess>& kept) {
  std::unordered_set<std::int32_t> pids;
  std::map<std::int32_t, std::vector<std::int32_t>> ancestors;
  for (const auto& [pid, process] : kept) {
    pids.insert(pid);
    ancestors[pid] = same_program_ancestors(sources, pid, process.bundle_id);
    pids.insert(ancestors[pid].begin(), ancestors[pid].end());
  }
  auto listed = sources.windows.client_windows(pids);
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
  if (!sources.windows.access()) return;
  auto titles_of = [&](std::int32_t pid) -> const std::vector<std::string>* {
    auto found = titles.find(pid);
    return found == titles.end() || found->second.empty() ? nullptr : &found->second;
  };
  for (auto& [pid, process] : kept) {
    const auto* chosen = titles_of(pid);
    for (auto ancestor : ancestors[pid]) {
      if (chosen != nullptr) break;
      chosen = titles_of(ancestor);
    }
    if (chosen != nullptr) process.window_titles = *chosen;
  }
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
  if (!kept.empty() && sources.windows.access()) add_window_titles(sources, kept);
  std::vector<MeetingAppProcess> processes;
  processes.reserve(kept.size());
  for (auto& [pid, process] : kept) processes.push_back(std::move(process));
  return processes;
}

}  // namespace quorvil::detection
