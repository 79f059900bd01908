#include "roster_reader/progress_sink.h"

#include <unistd.h>

#include <cerrno>

#include "roster_reader/reader_protocol.h"

namespace quorvil::roster_reader {

bool write_frame(int fd, std::string_view frame) {
  while (!frame.empty()) {
    const ssize_t wrote = ::write(fd, frame.data(), frame.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    frame.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

void ProgressSink::emit(const WorkerProgress& progress) {
  if (m_sent >= kProgressRepliesPerRequest) return;
  ++m_sent;
  auto frame =
      encode_reader_message(Reply{.sequence = m_sequence, .token = m_token, .response = ProgressResponse{progress}});
  if (frame) (void)write_frame(m_fd, *frame);
}

}  // namespace quorvil::roster_reader
