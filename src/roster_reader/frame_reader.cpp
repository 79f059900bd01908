#include "roster_reader/frame_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvil::roster_reader {

FrameBuffer::FrameBuffer(std::size_t buffer_size, std::size_t limit) : m_limit(limit), m_buffer(buffer_size) {}

FrameBuffer::Step FrameBuffer::take(std::string& line) {
  if (m_begin == m_end) return Step::NeedBytes;
  const char* start = m_buffer.data() + m_begin;
  const auto* feed = static_cast<const char*>(std::memchr(start, '\n', m_end - m_begin));
  const std::size_t count = feed ? static_cast<std::size_t>(feed - start) + 1 : m_end - m_begin;
  if (line.size() + count > m_limit) return Step::Oversize;
  line.append(start, count);
  m_begin += count;
  return feed ? Step::Line : Step::NeedBytes;
}

void FrameBuffer::received(std::size_t count) {
  m_begin = 0;
  m_end = count;
}

FrameReader::FrameReader(int fd, std::size_t buffer_size, std::size_t limit) : m_fd(fd), m_frames(buffer_size, limit) {}

FrameEvent FrameReader::next() {
  FrameEvent event;
  for (;;) {
    switch (m_frames.take(event.line)) {
      case FrameBuffer::Step::Line:
        event.kind = FrameEvent::Kind::Line;
        return event;
      case FrameBuffer::Step::Oversize:
        event.kind = FrameEvent::Kind::Oversize;
        event.line.clear();
        return event;
      case FrameBuffer::Step::NeedBytes:
        break;
    }
    auto space = m_frames.space();
    ssize_t got = 0;
    do {
      got = ::read(m_fd, space.data(), space.size());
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
    m_frames.received(static_cast<std::size_t>(got));
  }
}

}  // namespace quorvil::roster_reader
