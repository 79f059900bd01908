#include "roster_reader/frame_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvil::roster_reader {

FrameReader::FrameReader(int fd, std::size_t buffer_size, std::size_t limit)
    : m_fd(fd), m_limit(limit), m_buffer(buffer_size) {}

FrameEvent FrameReader::next() {
  FrameEvent event;
  for (;;) {
    if (m_begin == m_end) {
      ssize_t got = 0;
      do {
        got = ::read(m_fd, m_buffer.data(), m_buffer.size());
      } while (got < 0 && errno == EINTR);
      if (got < 0) {
        event.kind = FrameEvent::Kind::ReadFailed;
        event.error = errno;
        event.line.clear();
        return event;
      }
      if (got == 0) {
        event.kind = event.line.empty() ? FrameEvent::Kind::End : FrameEvent::Kind::Truncated;
        event.line.clear();
        return event;
      }
      m_begin = 0;
      m_end = static_cast<std::size_t>(got);
    }
    const char* start = m_buffer.data() + m_begin;
    const auto* feed = static_cast<const char*>(std::memchr(start, '\n', m_end - m_begin));
    const std::size_t take = feed ? static_cast<std::size_t>(feed - start) + 1 : m_end - m_begin;
    if (event.line.size() + take > m_limit) {
      event.kind = FrameEvent::Kind::Oversize;
      event.line.clear();
      return event;
    }
    event.line.append(start, take);
    m_begin += take;
    if (feed) {
      event.kind = FrameEvent::Kind::Line;
      return event;
    }
  }
}

}  // namespace quorvil::roster_reader
