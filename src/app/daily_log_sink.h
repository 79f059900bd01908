// A log writer that appends to one file per UTC day, "<prefix>.<YYYY-MM-DD>", choosing the
// day from each line's own time stamp, so a run across midnight moves to the next file.
#pragma once

#include <spdlog/details/file_helper.h>
#include <spdlog/sinks/base_sink.h>

#include <filesystem>
#include <mutex>
#include <string>

namespace quorvil::app {

class DailyUtcFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  DailyUtcFileSink(std::filesystem::path folder, std::string prefix);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  std::filesystem::path m_folder;
  std::string m_prefix;
  std::string m_open_date;
  spdlog::details::file_helper m_file;
};

}  // namespace quorvil::app
