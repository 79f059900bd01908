#include "app/daily_log_sink.h"

#include "core/clock.h"

namespace quorvil::app {

DailyUtcFileSink::DailyUtcFileSink(std::filesystem::path folder, std::string prefix)
    : m_folder(std::move(folder)), m_prefix(std::move(prefix)) {
  // Open today's file now so that a folder that cannot take files fails at installation.
  m_open_date = core::format_utc_date(core::now_utc());
  m_file.open((m_folder / (m_prefix + "." + m_open_date)).string(), false);
}

void DailyUtcFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  auto date = core::format_utc_date(msg.time);
  if (date != m_open_date) {
    m_file.close();
    m_open_date = date;
    m_file.open((m_folder / (m_prefix + "." + m_open_date)).string(), false);
  }
  spdlog::memory_buf_t formatted;
  formatter_->format(msg, formatted);
  m_file.write(formatted);
  // Lines are not held back: a crash keeps everything logged before it.
  m_file.flush();
}

void DailyUtcFileSink::flush_() { m_file.flush(); }

}  // namespace quorvil::app
