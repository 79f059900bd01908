// Storing a new list of citation items for a meeting: with a summary document the items are
// bound into it as its citations and the six summary files are published again; without one
// they are written as they are, provided no bullet still carries a reference marker. Either
// way data/summary_citations.json ends in its indented form.
//
// The rewrite takes no lock of its own: its callers hold speaker_storage_lock (inside
// with_consistent_speaker_state) and pass the speaker names and transcript lines read under it.
#pragma once

#include <string_view>
#include <vector>

#include "storage/speaker_names.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "summary/summary_citations.h"

namespace quorvil::summary {

inline constexpr std::string_view kUnresolvedCitationReferences = "Citation snapshot contains unresolved references";

// Whether the text still holds a reference marker: "<@", "@speaker", "@participants:" or an
// opening angle bracket written as a character reference before "@" ("&lt;@", "&#60;@",
// "&#x3c;@"), in any ASCII letter case. Nothing is decoded.
bool has_unresolved_reference(std::string_view text);

// Success with nothing touched when the meeting's session.json does not exist (the meeting
// is gone); any other failure to look at it is Io. NotSignedIn without an account scope;
// InvalidPath kUnresolvedCitationReferences when there is no document and a bullet holds a
// marker, InvalidPath with the parser's message when a bullet's speaker tags do not parse;
// the errors of the loader, the publication and the final write are passed on.
storage::StorageStatus rewrite_summary_citations_file(const storage::StorageRoot& root, std::string_view session_id,
                                                       const std::vector<SummaryCitationItem>& items,
                                                       const storage::SpeakerNames& names,
                                                       const std::vector<storage::TranscriptLine>& lines);

}  // namespace quorvil::summary
