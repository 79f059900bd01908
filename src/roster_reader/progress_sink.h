// The reader child's replies on its standard output: whole frames written by the main thread
// only, and the progress replies of the request being served, at most 2,048 of them and sent
// on a best-effort basis (a reply that cannot be encoded or written still counts).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "roster_reader/reader_progress.h"

namespace quorvil::roster_reader {

// Writes `frame` whole to `fd` (a pipe: every byte is handed over, so nothing is left to
// flush). False when a write fails.
bool write_frame(int fd, std::string_view frame);

class ProgressSink {
 public:
  ProgressSink(int fd, std::uint64_t sequence, std::string token)
      : m_fd(fd), m_sequence(sequence), m_token(std::move(token)) {}

  void emit(const WorkerProgress& progress);
  void emit(ProgressStage stage) { emit(WorkerProgress{.stage = stage}); }
  void emit_window(WindowProgress window) { emit(WorkerProgress{.stage = ProgressStage::Window, .window = window}); }
  std::uint32_t sent() const { return m_sent; }

 private:
  int m_fd;
  std::uint64_t m_sequence;
  std::string m_token;
  std::uint32_t m_sent = 0;
};

}  // namespace quorvil::roster_reader
