#include "live_transcription/transcript_autosave.h"

#include <fmt/format.h>
#include <algorithm>

#include "diagnostics/console_trace.h"
#include "storage/account_switch_lock.h"
#include "storage/transcript_store.h"

namespace quorvil::live_transcription {

std::uint64_t next_autosave_count(std::uint64_t saved) { return saved + std::max<std::uint64_t>(1, saved / 4); }

core::Task<AutosaveTick> TranscriptAutosave::tick() {
  auto lines = co_await m_sources.running_lines();
  if (!lines) co_return AutosaveTick::NoPipeline;
  // The lines are copied only for a save, and as their records: a copy at every look would be
  // the whole meeting's transcript made and dropped every 10 seconds, and a copy as lines some
  // thousands of small allocations at each save.
  const std::size_t count = lines->size();
  const bool due = count >= next_autosave_count(m_last_saved_count);
  KeptRecords copy;
  if (due) copy = lines->records();
  lines.reset();
  auto session_id = co_await m_sources.current_session_id();
  if (!session_id) co_return AutosaveTick::NoSession;
  if (count == 0 || count == m_last_saved_count) co_return AutosaveTick::Unchanged;
  if (!due) co_return AutosaveTick::Deferred;
  auto saved = co_await core::Runtime::global().run_blocking(
      [&] { return storage::save_realtime_transcript(m_sources.root, *session_id, copy.views(), copy.count); });
  if (!saved) {
    diagnostics::trace_line("[autosave] save_realtime_transcript error: " + saved.error().message(),
                            core::log::Level::Warn);
    co_return AutosaveTick::Failed;
  }
  m_last_saved_count = copy.count;
  diagnostics::trace_line(fmt::format("[autosave] persisted {} realtime transcript lines", copy.count));
  co_return AutosaveTick::Saved;
}

core::Task<void> run_transcript_autosave(AutosaveSources sources, std::chrono::steady_clock::duration period) {
  auto guard = co_await storage::acquire_account_switch_read_guard();
  TranscriptAutosave autosave(std::move(sources));
  // The first tick of the period is the start itself: the first save comes one period later.
  auto next = std::chrono::steady_clock::now() + period;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (next > now) co_await core::sleep_for(next - now);
    next += period;
    (void)co_await autosave.tick();
  }
}

}  // namespace quorvil::live_transcription
