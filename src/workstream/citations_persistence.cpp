/*
 * Replaces a session's stored summary citations from inside the callback of
 * with_consistent_speaker_state, so that an optional check and the rewrite work on the same
 * speaker state and pinned root. The unconditional entry point hands an empty check to the
 * conditional one. Errors from the check, the rewrite and the surrounding call reach the caller
 * unchanged.
 */
#include "workstream/citations_persistence.h"

#include "summary/citations_rewrite.h"

namespace quorvil::workstream {

storage::StorageStatus persist_summary_citations(const storage::StorageRoot& root, std::string_view session_id,
                                                  const std::vector<summary::SummaryCitationItem>& items) {
  auto written = persist_summary_citations_if(root, session_id, items, {});
  if (!written) return std::unexpected(written.error());
  return {};
}

storage::StorageResult<bool> persist_summary_citations_if(const storage::StorageRoot& root,
                                                           std::string_view session_id,
                                                           const std::vector<summary::SummaryCitationItem>& items,
                                                           const CitationsUnchanged& unchanged) {
  // The callback returns the same empty success whether it declined or wrote, so this flag,
  // captured by reference, is what tells the two apart.
  bool written = false;
  auto done = speaker_evidence::with_consistent_speaker_state(
      root, session_id, [&](const speaker_evidence::SpeakerState& state, const storage::StorageRoot& pinned) -> storage::StorageStatus {
        if (unchanged) {
          auto same = unchanged(state, pinned);
          if (!same) return std::unexpected(same.error());
          if (!*same) return {};
        }
        auto rewritten = summary::rewrite_summary_citations_file(pinned, session_id, items, state.names, state.lines);
        if (!rewritten) return std::unexpected(rewritten.error());
        written = true;
        return {};
      });
  if (!done) return std::unexpected(done.error());
  return written;
}

}  // namespace quorvil::workstream
