#include "recorder_sidecar/recorder_launcher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

#include "capture/live_encoder.h"
#include "core/environment.h"
#include "core/text.h"
#include "diagnostics/console_trace.h"
#include "recorder_sidecar/recorder_trace.h"
#include "recorder_sidecar/recorder_process.h"
#include "sidecars/runtime_discovery.h"
#include "summary/languages.h"

namespace quorvil::recorder_sidecar {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 4> kRuntimeLibraries{"onnxruntime.dll", "vcruntime140.dll", "vcruntime140_1.dll",
                                                            "msvcp140.dll"};

std::string rebuild_hint(const LaunchContext& context) {
  return fmt::format(" Rebuild screenpipe from source and replace {}.", context.installed_path.string());
}

bool exists_any_kind(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec && fs::exists(path, ec);
}

// The shortest decimal that reads back exactly, without exponent (86400, 30, 2.5).
std::string with_exact_decimal(double seconds) {
  if (seconds == 0) seconds = 86400;
  std::string text = fmt::format("{}", seconds);
  if (text.find('e') == std::string::npos) return text;
  text = fmt::format("{:f}", seconds);
  while (text.ends_with('0')) text.pop_back();
  if (text.ends_with('.')) text.pop_back();
  return text;
}

// "--cloud-realtime-only" and the provider flags, after the capability checks.
core::Status add_speech_flags(std::vector<std::string>& argv, const AsrLaunchConfig& config, std::string_view help,
                              const LaunchContext& context) {
  if (config.realtime && help.find("--enable-realtime-audio-transcription") != std::string_view::npos) {
    argv.emplace_back("--enable-realtime-audio-transcription");
  }
  if (config.cloud_stt_mode == settings::CloudSttMode::Realtime) {
    if (help.find("--cloud-realtime-only") == std::string_view::npos) {
      std::string hint = rebuild_hint(context);
      hint.pop_back();
      return core::fail("Current sidecar does not support '--cloud-realtime-only'." + hint +
                        ", or set [asr].cloud_stt_mode to a different mode.");
    }
    argv.emplace_back("--cloud-realtime-only");
    if (help_shows_value(help, "--cloud-realtime-only")) argv.emplace_back("true");
  }
  for (const LaunchArg& arg : config.args) {
    if (help.find(arg.flag) == std::string_view::npos) {
      return core::fail(fmt::format("Selected ASR provider '{}' requires sidecar flag '{}' that is missing in current binary.",
                                    config.engine_name, arg.flag) +
                        rebuild_hint(context));
    }
    if (help_shows_value(help, arg.flag)) {
      argv.push_back(arg.flag);
      argv.push_back(arg.value);
      continue;
    }
    const std::string word = core::to_lower_ascii(core::trim(arg.value));
    if (word == "true") {
      argv.push_back(arg.flag);
    } else if (word != "false") {
      argv.push_back(arg.flag);
      argv.push_back(arg.value);
    }
  }
  return core::ok();
}

void add_voice_activity(std::vector<std::string>& argv, std::string_view help, const core::TomlDocument* key_file) {
  if (!key_file) return;
  for (std::string_view key : {"vad_engine", "vad_sensitivity"}) {
    const std::string flag = "--" + std::string(key == "vad_engine" ? "vad-engine" : "vad-sensitivity");
    auto value = key_file->get_string({"asr", std::string(key)});
    if (!value || core::trim(*value).empty() || help.find(flag) == std::string_view::npos) continue;
    argv.push_back(flag);
    argv.emplace_back(core::trim(*value));
  }
}

// The folders the recorder's PATH starts with; none when one of them holds ":".
std::string recorder_search_path(const LaunchContext& context) {
  std::vector<std::string> entries;
  if (context.ffmpeg && context.ffmpeg->has_parent_path()) entries.push_back(context.ffmpeg->parent_path().string());
  if (context.program && context.program->has_parent_path()) entries.push_back(context.program->parent_path().string());
  for (const fs::path& dir : context.runtime_dirs) {
    if (!exists_any_kind(dir / "onnxruntime.dll")) continue;
    diagnostics::trace_line("[Screenpipe] Runtime dependency directory: " + dir.string());
    entries.push_back(dir.string());
  }
  for (const std::string& entry : entries) {
    if (entry.find(':') != std::string::npos) return context.inherited_path;
  }
  std::string joined;
  for (const std::string& entry : entries) joined += entry + ":";
  return joined + context.inherited_path;
}

}  // namespace

std::vector<fs::path> recorder_candidates(const std::optional<fs::path>& exe, const std::optional<fs::path>& dev) {
  std::vector<fs::path> out;
  if (dev) out.push_back(*dev / "binaries" / "screenpipe");
  if (exe) {
    out.push_back(*exe / "screenpipe");
    if (exe->filename() == "bin") out.push_back(installed_recorder_path(exe));
    out.push_back(*exe / "binaries" / "screenpipe");
    out.push_back(*exe / "resources" / "screenpipe");
    out.push_back(*exe / "resources" / "binaries" / "screenpipe");
  }
  if (dev) out.push_back(*dev / "target" / "debug" / "screenpipe");
  return out;
}

std::vector<fs::path> runtime_dependency_dirs(const std::optional<fs::path>& exe, const std::optional<fs::path>& dev) {
  std::vector<fs::path> all;
  if (exe) {
    all = {*exe, *exe / "binaries", *exe / "resources", *exe / "resources" / "binaries"};
  }
  if (dev) {
    all.push_back(*dev / "binaries");
    all.push_back(*dev / "target" / "debug" / "binaries");
  }
  std::vector<fs::path> out;
  for (fs::path& dir : all) {
    bool seen = false;
    for (const fs::path& kept : out) seen = seen || kept.string() == dir.string();
    if (!seen) out.push_back(std::move(dir));
  }
  return out;
}

fs::path installed_recorder_path(const std::optional<fs::path>& exe) {
  const fs::path bin = exe.value_or(fs::path("/usr/bin"));
  return (bin.filename() == "bin" ? bin.parent_path() : bin) / "lib" / "quorvil" / "binaries" / "screenpipe";
}

bool help_shows_value(std::string_view help, std::string_view flag) {
  std::size_t start = 0;
  while (start <= help.size()) {
    std::size_t end = help.find('\n', start);
    if (end == std::string_view::npos) end = help.size();
    const std::string_view line = core::trim(help.substr(start, end - start));
    if (const std::size_t at = line.find(flag); at != std::string_view::npos) {
      return line.substr(at + flag.size()).find('<') != std::string_view::npos;
    }
    start = end + 1;
  }
  return false;
}

std::optional<fs::path> first_runtime_file(std::string_view name, const std::vector<fs::path>& dirs) {
  for (const fs::path& dir : dirs) {
    if (exists_any_kind(dir / name)) return dir / name;
  }
  return std::nullopt;
}

bool recorder_port_in_use() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kRecorderPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd wait{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    connected = ::poll(&wait, 1, 200) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  ::close(fd);
  return connected;
}

core::Result<RecorderCommand> recorder_command(const AsrLaunchConfig& config, std::string_view help,
                                               const LaunchContext& context) {
  if (help.find(config.engine_name) == std::string_view::npos) {
    std::string text = fmt::format(
        "Selected ASR provider '{}' requires a newer sidecar engine '{}' than the current bundled binary supports.",
        config.engine_name, config.engine_name);
    text += rebuild_hint(context);
    if (!context.program && !core::find_program("screenpipe")) {
      text += fmt::format(" No screenpipe program was found at {} or on PATH.", context.installed_path.string());
    }
    return core::fail(std::move(text));
  }
  RecorderCommand command;
  auto& argv = command.argv;
  argv = {context.program ? context.program->string() : std::string("screenpipe"),
          "--port",
          std::to_string(kRecorderPort),
          "--disable-vision",
          "--audio-transcription-engine",
          config.engine_name,
          "--use-system-default-audio",
          "--audio-chunk-duration",
          with_exact_decimal(config.audio_chunk_duration),
          "--auto-destruct-pid",
          std::to_string(context.own_pid)};
  if (help.find("--disable-telemetry") != std::string_view::npos) argv.emplace_back("--disable-telemetry");
  const summary::Language* language = summary::normalize_language_code(settings::to_string(config.language));
  if (language) {
    argv.emplace_back("--language");
    argv.push_back(language->sidecar_name);
  }
  add_voice_activity(argv, help, context.key_file);
  QV_TRY(add_speech_flags(argv, config, help, context));

  auto& env = command.env;
  if (config.per_stream_token) {
    env.push_back({"VELTERAND_ELEVENLABS_FETCH_TOKEN_PER_STREAM", "1"});
    env.push_back({"VELTERAND_ELEVENLABS_TOKEN_URL", config.per_stream_token->token_url});
    env.push_back({"VELTERAND_API_USER_TOKEN", config.per_stream_token->user_token});
    env.push_back({"VELTERAND_ELEVENLABS_MODEL", config.per_stream_token->model});
    diagnostics::trace_line(
        "[Screenpipe] ElevenLabs per-stream token env set (VELTERAND_ELEVENLABS_TOKEN_URL); sidecar must fetch before each WS");
  }
  if (context.key_file) {
    if (auto batch = context.key_file->get_string({"asr", "elevenlabs", "batch_url"}); batch && !core::trim(*batch).empty()) {
      env.push_back({"ELEVENLABS_BATCH_URL", std::string(core::trim(*batch))});
    }
  }
  if (language) env.push_back({"ELEVENLABS_LANGUAGE", language->asr_code});
  if (context.ffmpeg) {
    diagnostics::trace_line("[Screenpipe] ffmpeg executable: " + context.ffmpeg->string());
    env.push_back({"FFMPEG_PATH", context.ffmpeg->string()});
  } else {
    trace_err("[Screenpipe] ffmpeg binaries not found in expected directories");
  }
  env.push_back({"PATH", recorder_search_path(context)});
  return command;
}

core::Result<core::ChildProcess> spawn_screenpipe_sidecar(const AsrLaunchConfig& config) {
  const auto exe = sidecars::executable_folder();
  const auto dev = sidecars::developer_build_dir();
  LaunchContext context;
  for (const fs::path& candidate : recorder_candidates(exe, dev)) {
    if (exists_any_kind(candidate)) {
      context.program = candidate;
      break;
    }
  }
  context.installed_path = installed_recorder_path(exe);
  context.runtime_dirs = runtime_dependency_dirs(exe, dev);
  context.own_pid = static_cast<long>(::getpid());
  context.inherited_path = core::environment_variable("PATH").value_or("");

  core::SpawnOptions probe;
  probe.argv = {context.program ? context.program->string() : std::string("screenpipe"), "--help"};
  std::string help;
  if (auto output = core::run_process_bounded(probe, kHelpProbeLimit)) {
    help = core::sanitize_utf8(output->out);
    if (core::trim(help).empty()) help = core::sanitize_utf8(output->err);
  } else {
    trace_err("[Screenpipe] Failed to probe sidecar --help for capability detection: " + output.error().message);
  }
  if (help.find(config.engine_name) != std::string::npos) {
    diagnostics::trace_line(context.program ? "[Screenpipe] Starting sidecar from " + context.program->string()
                                            : "[Screenpipe] Sidecar binary not found in app paths, falling back to PATH");
    for (std::string_view library : kRuntimeLibraries) {
      if (auto found = first_runtime_file(library, context.runtime_dirs)) {
        diagnostics::trace_line(fmt::format("[Screenpipe] {} found at {}", library, found->string()));
      } else {
        trace_err(fmt::format("[Screenpipe] {} not found in runtime directories", library));
      }
    }
  }
  auto key_file = read_api_keys_toml();
  if (key_file) context.key_file = &*key_file;
  context.ffmpeg = capture::resolve_ffmpeg_binary();
  auto command = QV_TRY(recorder_command(config, help, context));

  core::SpawnOptions options;
  options.argv = std::move(command.argv);
  options.env = std::move(command.env);
  options.null_stdio = true;
  auto child = core::ChildProcess::spawn(options);
  if (!child) {
    return core::fail(fmt::format(
        "Failed to start screenpipe sidecar: {}. Ensure screenpipe binary exists and runtime DLLs (onnxruntime.dll, "
        "vcruntime140.dll, vcruntime140_1.dll, msvcp140.dll) are present.",
        child.error().message));
  }
  return std::move(*child);
}

}  // namespace quorvil::recorder_sidecar
