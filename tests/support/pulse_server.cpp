/*
 * Starts a throwaway PulseAudio daemon in a temporary folder and drives it through the command
 * line tools pulseaudio, pactl, paplay and espeak-ng. The constructor writes the startup script,
 * launches the daemon and polls it with pactl, leaving either m_running set or a reason in
 * m_error. The commands that talk to the daemon take their variables from env(), which is what
 * ties them to this server and not to the user's own. Shutdown goes through end(), whether called
 * directly or by the destructor.
 */
#include "support/pulse_server.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "support/wait.h"

namespace quorvil::testing {
namespace {

using namespace std::chrono_literals;

// ".fail" makes a failing command abort the daemon's startup, so a missing module shows up as a
// start error. The sinks are loaded before the defaults that name them; PulseAudio itself adds
// "mic_feed.monitor" along with the sink "mic_feed".
constexpr const char* kScript = R"(.fail
load-module module-native-protocol-unix
load-module module-null-sink sink_name=meet_sink rate=48000 channels=2
load-module module-null-sink sink_name=mic_feed rate=16000 channels=1
set-default-sink meet_sink
set-default-source mic_feed.monitor
)";

}  // namespace

PulseServer::PulseServer(Options options) {
  auto run = m_dir / "run";
  auto home = m_dir / "home";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(run);
  ::chmod(run.c_str(), 0700);
  write_file(m_dir / "meet.pa", kScript);
  for (auto& [name, value] : env()) m_env.set(name, value);

  if (!core::find_program("pulseaudio")) {
    m_error = "pulseaudio is not installed (scripts/install-deps)";
    return;
  }
  core::SpawnOptions start;
  // -n skips the system's default script and -F loads this one. With -D the command returns while
  // the daemon lives on, and an idle time of -1 keeps it alive with no client connected.
  start.argv = {"pulseaudio", "-D", "-n", "-F", (m_dir / "meet.pa").string(), "--exit-idle-time=-1",
                "--disallow-exit", "--log-target=file:" + (m_dir / "pa.log").string()};
  // This takes effect after startup, so the modules in meet.pa still load.
  if (options.refuse_modules) start.argv.push_back("--disallow-module-loading");
  start.env = env();
  auto started = core::run_process(start, 30s);
  if (!started || !started->status.success()) {
    m_error = "pulseaudio did not start: " + (started ? started->err : started.error().message);
    return;
  }
  // The daemon forks before it listens: wait until it answers.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  // The deadline is checked only between tries, and one pactl run may take its own 10 s, so the
  // wait can outlast 20 s.
  while (std::chrono::steady_clock::now() < deadline) {
    if (pactl({"info"})) {
      m_running = true;
      return;
    }
  }
  m_error = "pulseaudio did not answer: " + read_file(m_dir / "pa.log");
}

PulseServer::~PulseServer() { end(); }

void PulseServer::end() {
  // A second call returns here, so the destructor does nothing after an explicit end().
  if (std::exchange(m_ended, true)) return;
  // The daemon is no child of this process (its pid file names it) and removes its files in
  // the runtime folder as it ends: the folder goes only once it has ended.
  const std::string pid_text = read_file(m_dir / "run" / "pulse" / "pid");
  core::SpawnOptions kill;
  kill.argv = {"pulseaudio", "--kill"};
  kill.env = env();
  (void)core::run_process(kill, 10s);
  // An empty pid text gives 0, which skips the wait: kill() with pid 0 would address this
  // process's own group.
  const pid_t daemon = static_cast<pid_t>(std::atol(pid_text.c_str()));
  // Signal 0 only probes; ESRCH means the process is gone.
  if (daemon > 0) (void)wait_until([daemon] { return ::kill(daemon, 0) != 0 && errno == ESRCH; }, 60s);
  // The error_code overload reports failure without throwing, which matters because the destructor
  // runs this.
  std::error_code ec;
  std::filesystem::remove_all(m_dir.path(), ec);
}

std::vector<std::pair<std::string, std::optional<std::string>>> PulseServer::env() const {
  auto run = (m_dir / "run").string();
  return {{"XDG_RUNTIME_DIR", run},
          {"HOME", (m_dir / "home").string()},
          {"PULSE_SERVER", "unix:" + run + "/pulse/native"},
          {"PULSE_RUNTIME_PATH", std::nullopt}};
}

core::Result<std::string> PulseServer::pactl(std::vector<std::string> args) {
  core::SpawnOptions options;
  options.argv = {"pactl"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = env();
  auto out = QV_TRY(core::run_process(options, 10s));
  if (!out.status.success()) return core::fail("pactl failed: " + out.err);
  return out.out;
}

core::Status speak_into_wav(const std::filesystem::path& wav, const std::string& text, const std::string& voice) {
  TempDir runtime;
  core::SpawnOptions options;
  options.argv = {"espeak-ng", "-w", wav.string()};
  if (!voice.empty()) options.argv.insert(options.argv.end(), {"-v", voice});
  options.argv.push_back(text);
  options.env = {{"XDG_RUNTIME_DIR", runtime.path().string()}};
  auto out = QV_TRY(core::run_process(options, 60s));
  if (!out.status.success()) return core::fail("espeak-ng failed: " + out.err);
  return core::ok();
}

core::Result<std::filesystem::path> PulseServer::speech(const std::string& name, const std::string& text,
                                                        const std::string& voice) {
  auto path = m_dir / (name + ".wav");
  QV_TRY(speak_into_wav(path, text, voice));
  return path;
}

core::SpawnOptions PulseServer::paplay(const std::string& sink, const std::filesystem::path& wav) const {
  core::SpawnOptions options;
  options.argv = {"paplay", "-d", sink, wav.string()};
  options.env = env();
  return options;
}

core::Status PulseServer::play(const std::string& sink, const std::filesystem::path& wav) {
  auto out = QV_TRY(core::run_process(paplay(sink, wav), 30s));
  if (!out.status.success()) return core::fail("paplay failed: " + out.err);
  return {};
}

core::Result<core::ChildProcess> PulseServer::start_playing(const std::string& sink, const std::filesystem::path& wav) {
  auto options = paplay(sink, wav);
  options.null_stdio = true;
  return core::ChildProcess::spawn(options);
}

core::Result<std::string> PulseServer::defaults() {
  auto sink = QV_TRY(pactl({"get-default-sink"}));
  auto source = QV_TRY(pactl({"get-default-source"}));
  // pactl ends its answer with a line feed, which would otherwise split the pair; the script's
  // defaults give "meet_sink mic_feed.monitor".
  auto line = [](std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };
  return line(sink) + " " + line(source);
}

core::Result<std::string> PulseServer::module_of(const std::string& name) {
  auto modules = QV_TRY(pactl({"list", "short", "modules"}));
  std::istringstream lines(modules);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("sink_name=" + name) != std::string::npos || line.find("source_name=" + name) != std::string::npos) {
      // Columns are tab-separated with the index first: a row "7", "module-null-sink",
      // "sink_name=mic_feed ..." yields "7".
      return line.substr(0, line.find('\t'));
    }
  }
  return core::fail("no module for " + name);
}

}  // namespace quorvil::testing
