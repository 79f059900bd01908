// One look at which known meeting apps use audio now: the sound server's streams of their
// processes (each kept only when confirmed against the running executable), merged by
// process, with the titles of their windows when the desktop lets other programs' windows
// be read: a process's own, else those of its nearest ancestor running the same executable
// that has windows (a browser plays from a windowless child of its main process).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/audio/audio_sessions.h"
#include "platform/windows/window_list.h"

namespace quorvil::detection {

struct MeetingAppProcess {
  // The bundle id, ":" and the process id.
  std::string key;
  std::string bundle_id;
  // At most 16, in the order found, without duplicates.
  std::vector<std::string> window_titles;
  bool running_input = false;
  bool running_output = false;
  bool operator==(const MeetingAppProcess&) const = default;
};

inline constexpr std::size_t kMaxTitlesPerProcess = 16;
inline constexpr std::size_t kMaxTitles = 64;
inline constexpr std::size_t kMaxTitleUnits = 512;

struct SampleSources {
  platform::audio::AudioSessionSource& audio;
  platform::WindowList& windows;
  // The file name of a running process's executable; empty when it is gone.
  std::function<std::string(std::int32_t pid)> executable_name;
  // This program's own process, never listed.
  std::int32_t own_pid = 0;
  // A process's parent; none when unknown. Without it a process has only its own windows.
  std::function<std::optional<std::int32_t>(std::int32_t pid)> parent_pid = {};
};

// How far up a process's ancestors running the same executable are asked for windows.
inline constexpr std::size_t kMaxTitleAncestors = 8;

// The meeting apps' processes using audio, in ascending process-id order; a stream whose
// process does not run the executable it names (or is gone) is left out. An error when the
// streams cannot be listed.
core::Result<std::vector<MeetingAppProcess>> sample_meeting_app_processes(const SampleSources& sources);

}  // namespace quorvil::detection
