// The agent event log: one JSON object per line in <working directory>/.quorvil/logs/
// opencode-events.log, for diagnosis, written only in developer mode. The file starts with a
// UTF-8 byte-order mark; each line is one write under a process-wide lock, so lines from
// concurrent tasks never interleave.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/app_handle.h"

namespace quorvil::agent {

class AgentEventLog {
 public:
  AgentEventLog(std::filesystem::path file, bool dev_mode) : m_file(std::move(file)), m_dev_mode(dev_mode) {}

  // The log of this process: the working directory's file, developer mode as first read.
  static AgentEventLog& process_log();

  const std::filesystem::path& file() const { return m_file; }
  bool dev_mode() const { return m_dev_mode; }

  // Appends `line` and a line feed in developer mode; every failure drops only this line.
  void append_line(std::string_view line) const;

 private:
  std::filesystem::path m_file;
  bool m_dev_mode;
};

// Every double quote made an apostrophe, as free text in stage lines is written.
std::string without_double_quotes(std::string_view text);

// {"stage":...,"message":...,"detail":...} with a JSON value as the detail, or with a text
// detail; double quotes in free text become apostrophes, the rest is escaped as JSON.
std::string stage_line(std::string_view stage, std::string_view message, const nlohmann::json& detail);
std::string stage_line_text(std::string_view stage, std::string_view message, std::string_view detail);

// {"message","sessionId","stage"}: emitted to the front end as "opencode:log" (the message
// left empty outside developer mode) and appended to the log.
void append_opencode_event_log(const host::AppHandle& app, std::string_view session_id, std::string_view stage,
                               std::string_view message, const AgentEventLog& log = AgentEventLog::process_log());
// A stage line of the agent client, appended in developer mode.
void append_opencode_event_line(std::string_view line);

}  // namespace quorvil::agent
