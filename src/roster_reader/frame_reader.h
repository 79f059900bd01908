// Reading the reader protocol's frames from a pipe: bytes up to and including a line feed,
// bounded by 262,144 bytes while they accumulate, so that no longer line is ever held or
// parsed. Both ends read alike: the reader child its requests (blocking reads), the
// application its replies (reads of the run time, through the same framing).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace quorvil::roster_reader {

// The framing alone: bytes read from anywhere go into `space()`, and `take` moves them into
// a line up to and including its line feed.
class FrameBuffer {
 public:
  explicit FrameBuffer(std::size_t buffer_size = 8192, std::size_t limit = 262144);

  enum class Step {
    Line,       // `line` holds one frame with its line feed
    NeedBytes,  // everything buffered was added to `line`; read more into `space()`
    Oversize,   // the line grew beyond the limit
  };
  Step take(std::string& line);
  // The buffer to read into; only while nothing is buffered.
  std::span<char> space() { return m_buffer; }
  void received(std::size_t count);
  // Bytes read beyond the last line taken.
  std::size_t buffered() const { return m_end - m_begin; }

 private:
  std::size_t m_limit;
  std::vector<char> m_buffer;
  std::size_t m_begin = 0;
  std::size_t m_end = 0;
};

struct FrameEvent {
  enum class Kind {
    Line,        // `line` holds one frame with its line feed
    End,         // the input ended on a frame boundary
    Truncated,   // the input ended inside a line
    Oversize,    // the line grew beyond the limit
    ReadFailed,  // read() failed with `error`
  };
  Kind kind = Kind::End;
  std::string line;
  int error = 0;
};

class FrameReader {
 public:
  explicit FrameReader(int fd, std::size_t buffer_size = 8192, std::size_t limit = 262144);

  // The next frame or how the input stopped; after anything but a line, the reader is done.
  FrameEvent next();
  // Bytes read from the pipe beyond the last frame handed out.
  std::size_t buffered() const { return m_frames.buffered(); }

 private:
  int m_fd;
  FrameBuffer m_frames;
};

}  // namespace quorvil::roster_reader
