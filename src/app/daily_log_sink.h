// A log writer that appends to one file per UTC day, "<prefix>.<YYYY-MM-DD>", choosing the
// day from each line's own time stamp, so a run across midnight moves to the next file. The
// file is opened close-on-exec: no program this one or a library starts inherits it.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "core/file_io.h"

namespace quorvil::app {

class DailyUtcFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  DailyUtcFileSink(std::filesystem::path folder, std::string prefix);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void open_day(const std::string& date);

  std::filesystem::path m_folder;
  std::string m_prefix;
  std::string m_open_date;
  core::UniqueFd m_file;
};

}  // namespace quorvil::app
