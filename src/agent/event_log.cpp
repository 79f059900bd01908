/*
 * Builds JSON lines about the agent's work and appends them to a log file, opened anew for each
 * line. Stage lines are only composed here and returned as text; the caller passes them on to a
 * log. The event function also sends its payload to the shell, whatever the mode, before appending
 * it.
 */
#include "agent/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <mutex>

#include "core/file_io.h"
#include "core/json.h"
#include "settings/api_keys_config.h"
#include "shell/shell.h"
#include "sidecars/runtime_discovery.h"

namespace quorvil::agent {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One mutex serves every AgentEventLog object, so two objects naming the same file also take
// turns.
std::mutex& event_log_mutex() {
  static std::mutex mutex;
  return mutex;
}

core::Json stage_object(std::string_view stage, std::string_view message) {
  core::Json line = core::Json::object();
  line["stage"] = without_double_quotes(stage);
  line["message"] = without_double_quotes(message);
  return line;
}

}  // namespace

std::string without_double_quotes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '"') c = '\'';
  }
  return out;
}

AgentEventLog& AgentEventLog::process_log() {
  static AgentEventLog log(sidecars::project_root_dir() / ".quorvil" / "logs" / "opencode-events.log",
                           settings::dev_mode_cached());
  return log;
}

void AgentEventLog::append_line(std::string_view line) const {
  if (!m_dev_mode) return;
  std::string text;
  // Room for the three bytes of the mark and the line feed.
  text.reserve(line.size() + 4);
  // Held from the size check to the write: otherwise two threads could both find the file empty
  // and each write a mark.
  std::lock_guard lock(event_log_mutex());
  std::error_code ec;
  fs::create_directories(m_file.parent_path(), ec);
  core::UniqueFd fd = core::open_retrying(m_file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd.get() < 0) return;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && info.st_size == 0) text += kByteOrderMark;
  text += line;
  text += '\n';
  (void)core::write_all(fd.get(), text);
}

std::string stage_line(std::string_view stage, std::string_view message, const nlohmann::json& detail) {
  core::Json line = stage_object(stage, message);
  // Dumping and parsing again carries the value from nlohmann::json into core::Json.
  line["detail"] = core::Json::parse(detail.dump());
  return line.dump();
}

std::string stage_line_text(std::string_view stage, std::string_view message, std::string_view detail) {
  core::Json line = stage_object(stage, message);
  line["detail"] = without_double_quotes(detail);
  return line.dump();
}

void append_opencode_event_log(const host::AppHandle& app, std::string_view session_id, std::string_view stage,
                               std::string_view message, const AgentEventLog& log) {
  core::Json payload = core::Json::object();
  // Emptied before the payload is shared, so the shell never receives the text outside developer
  // mode.
  payload["message"] = log.dev_mode() ? std::string(message) : std::string();
  payload["sessionId"] = std::string(session_id);
  payload["stage"] = std::string(stage);
  if (app.shell) (void)app.shell->emit_all("opencode:log", payload);
  log.append_line(payload.dump());
}

void append_opencode_event_line(std::string_view line) { AgentEventLog::process_log().append_line(line); }

}  // namespace quorvil::agent
