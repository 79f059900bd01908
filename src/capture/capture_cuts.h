// Where a pause ends a capture generation's audio and a resume begins the next one's, on the
// instants the blocks were delivered. The processing loop takes a block some time after its
// source delivered it (the sources wake it once per hand-off span), so a pause applied by the
// moment the loop takes the queued blocks would lose what was captured just before the pause
// request: the loop keeps a block's samples by when they were captured instead.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "capture/capture_chunk.h"
#include "capture/capture_failure.h"
#include "core/doorbell.h"

namespace quorvil::capture {

class CaptureCuts {
 public:
  // The loop's doorbell: a pause waiting for the loop rings it.
  void wake_with(std::shared_ptr<core::Doorbell> doorbell);

  // The pause: the audio of `generation` ends at `at`; the sources' blocks of it delivered
  // later are cut there. A later end of the same generation is ignored.
  void end(std::uint64_t generation, MonoInstant at);
  // The resume: the audio of `generation` begins at `at`.
  void begin(std::uint64_t generation, MonoInstant at);

  // What the loop keeps of a block of `input` taken from its queue: the samples captured
  // before the end of its generation and from its beginning on; false when none is left. A
  // block of a generation neither cut covers is kept whole, or dropped while `paused`.
  bool admit(CaptureInput input, CaptureChunk& chunk, bool paused);

  // The loop's view of its sources, after each pass.
  void note_open(bool microphone, bool system);
  // An end whose tail a pause still waits for: an open source has not yet delivered audio up
  // to it. The loop looks for it often meanwhile.
  bool tail_pending() const;
  // The pause closed the generation: no more of its tail will come.
  void tail_closed();

  // A pause that closed the generation asks the loop for a pass over what is queued; the
  // loop answers once it kept it all.
  std::uint64_t request_pass();
  bool pass_done(std::uint64_t ticket) const;
  // The loop: the ticket to answer after the pass it starts, and its answer.
  std::uint64_t pass_requested() const;
  void pass_finished(std::uint64_t ticket);
  bool pass_due() const;

 private:
  struct Cut {
    std::uint64_t generation = 0;
    MonoInstant at;
  };
  // Every open source delivered audio up to the end (true without an end).
  bool tail_in_locked() const;

  mutable std::mutex m_mutex;
  std::optional<Cut> m_end;
  std::optional<Cut> m_begin;
  // Per input (microphone, system): open, and the latest delivery seen of the ended
  // generation or a later one.
  std::array<bool, 2> m_open{true, true};
  std::array<std::optional<MonoInstant>, 2> m_seen;
  bool m_tail_wanted = false;
  std::shared_ptr<core::Doorbell> m_doorbell;
  std::atomic<std::uint64_t> m_requested{0};
  std::atomic<std::uint64_t> m_finished{0};
};

}  // namespace quorvil::capture
