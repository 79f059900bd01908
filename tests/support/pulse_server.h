// A private PulseAudio server for one test: its own runtime folder and home, a null sink
// "meet_sink" (48 kHz stereo) as the default output and, as the default input, the monitor
// of the null sink "mic_feed" (16 kHz mono): what is played into "mic_feed" is what the
// microphone hears. A monitor keeps time as a sound card's source does; a filter source over
// it (a remapped one) misstates its latency by 50 ms, which a loopback from it takes some
// fifteen seconds to correct. The process's environment points
// the client library at it while the object lives; the server is killed at the end.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::testing {

// Synthesises `text` with espeak-ng (in its `voice` when one is given) into the WAV file `wav`.
// The synthesiser opens the sound server as it starts, even to write a file, and its sound
// client makes a runtime folder, in the system's temporary folder when no XDG_RUNTIME_DIR is
// set: it gets one of its own, removed after.
core::Status speak_into_wav(const std::filesystem::path& wav, const std::string& text, const std::string& voice = "");

// While this lives, the sound clients this process starts (the program's own speech
// synthesis for its self-checks among them) share a runtime folder of its own
// (XDG_RUNTIME_DIR): without one, their client library makes one in the system's temporary
// folder and links it from the home.
class PrivateSoundRuntime {
 public:
  PrivateSoundRuntime() { m_env.set("XDG_RUNTIME_DIR", m_dir.path().string()); }

 private:
  TempDir m_dir;
  ScopedEnv m_env;
};

class PulseServer {
 public:
  struct Options {
    // A server that loads no module once it started, as a locked-down system may run.
    bool refuse_modules = false;
  };

  PulseServer() : PulseServer(Options{}) {}
  explicit PulseServer(Options options);
  // end(), then the variables put back.
  ~PulseServer();

  // Ends the server and removes its folder, keeping the variables that name it: for a process
  // that ends right after without destructors, whose sound clients still look for the server
  // there (and fail, as once it is gone) instead of making runtime folders of their own.
  void end();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // False with the reason in `error()` when the server could not be started.
  bool running() const { return m_running; }
  const std::string& error() const { return m_error; }

  // Runs pactl against the server; its standard output.
  core::Result<std::string> pactl(std::vector<std::string> args);
  // A WAV file of synthesised speech, in espeak-ng's `voice` when one is given.
  core::Result<std::filesystem::path> speech(const std::string& name, const std::string& text,
                                             const std::string& voice = "");
  // Plays the file into the sink, to its end.
  core::Status play(const std::string& sink, const std::filesystem::path& wav);
  // Starts playing the file into the sink, for a test that needs the sound only until it has
  // seen what it waits for: the playback ends with the returned process (killed when it is
  // destroyed), as a stream ends at the end of its file.
  core::Result<core::ChildProcess> start_playing(const std::string& sink, const std::filesystem::path& wav);
  // The server's default sink and source, as "sink source".
  core::Result<std::string> defaults();
  // The index of the module that made the sink or source `name`.
  core::Result<std::string> module_of(const std::string& name);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> env() const;
  core::SpawnOptions paplay(const std::string& sink, const std::filesystem::path& wav) const;

  TempDir m_dir;
  ScopedEnv m_env;
  bool m_running = false;
  bool m_ended = false;
  std::string m_error;
};

}  // namespace quorvil::testing
