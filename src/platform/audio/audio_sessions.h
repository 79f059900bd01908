// The applications' audio streams the sound server has now: each recording stream (input)
// and each playing stream (output) with the process that the stream's client names. The
// observer of meeting apps samples it; a PulseAudio source (linux/) and a scripted one for
// tests (fake/) implement it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvil::platform::audio {

enum class StreamDirection { Input, Output };

struct ProcessAudioStream {
  StreamDirection direction = StreamDirection::Input;
  // The server's index of the stream; unique among the streams of one direction.
  std::uint32_t index = 0;
  std::int32_t pid = 0;
  // The file name of the client's executable, as the client reports it.
  std::string binary;
  // A paused stream neither records nor plays.
  bool running = false;
  bool operator==(const ProcessAudioStream&) const = default;
};

// At most this many streams in one listing; more fail.
inline constexpr std::size_t kMaxAudioStreams = 4096;
inline constexpr std::size_t kMaxBinaryBytes = 4096;

struct StreamProcess {
  std::int32_t pid = 0;
  std::string binary;
};

// Reads a stream's "application.process.binary" and "application.process.id" properties:
// none when either is missing (the server's own streams, such as a loopback's, name no
// process); an error for a process id that is not a decimal number from 1 to 2^31 - 1, and
// for a binary that is empty, longer than 4,096 bytes or not UTF-8.
core::Result<std::optional<StreamProcess>> read_stream_process(const char* binary, const char* pid);

class AudioSessionSource {
 public:
  virtual ~AudioSessionSource() = default;
  // Every application stream, or the reason the server could not list them all: it did not
  // answer, it listed more than 4,096 streams or one index twice, or a stream named its
  // process malformed.
  virtual core::Result<std::vector<ProcessAudioStream>> streams() = 0;
  // Asked once, before the first listing: whether the source calls `changed` (on a thread of
  // its own) whenever a listing may answer otherwise than the last one did, because a stream
  // came, changed or went or the server was lost, so that a caller need not list again until
  // told. A source that answers false tells of nothing and is listed again to learn of changes.
  virtual bool follow_changes(std::function<void()> changed) {
    (void)changed;
    return false;
  }
};

}  // namespace quorvil::platform::audio
