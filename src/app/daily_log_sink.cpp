#include "app/daily_log_sink.h"

#include <fcntl.h>

#include <cerrno>

#include "core/clock.h"

namespace quorvil::app {

DailyUtcFileSink::DailyUtcFileSink(std::filesystem::path folder, std::string prefix)
    : m_folder(std::move(folder)), m_prefix(std::move(prefix)) {
  // Open today's file now so that a folder that cannot take files fails at installation.
  open_day(core::format_utc_date(core::now_utc()));
}

void DailyUtcFileSink::open_day(const std::string& date) {
  (void)m_file.close();
  m_open_date = date;
  const std::filesystem::path path = m_folder / (m_prefix + "." + date);
  m_file = core::open_retrying(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (m_file.get() < 0) throw spdlog::spdlog_ex("cannot open the log file " + path.string(), errno);
}

void DailyUtcFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  auto date = core::format_utc_date(msg.time);
  if (date != m_open_date) open_day(date);
  spdlog::memory_buf_t formatted;
  formatter_->format(msg, formatted);
  // Each line goes to the file at once: a crash keeps everything logged before it.
  if (auto failed = core::write_all(m_file.get(), std::string_view(formatted.data(), formatted.size()))) {
    throw spdlog::spdlog_ex("cannot write the log file", failed.value());
  }
}

void DailyUtcFileSink::flush_() {}

}  // namespace quorvil::app
