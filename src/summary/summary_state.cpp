#include "summary/summary_state.h"

#include "storage/session_record.h"

namespace quorvil::summary {

sessions::StorageResult<SummaryState> load_summary_state_for_speakers(const sessions::StorageRoot& root,
                                                                      std::string_view session_id) {
  SummaryState state;
  auto notes = load_meeting_notes(root, session_id);
  if (!notes) return std::unexpected(notes.error());
  state.notes = std::move(*notes);
  auto citations = load_summary_citations(root, session_id);
  if (citations) state.citations = std::move(*citations);
  auto text = sessions::read_session_summary(root, session_id);
  if (!text) return std::unexpected(text.error());
  state.text = std::move(*text);
  return state;
}

}  // namespace quorvil::summary
