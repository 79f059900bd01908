// Citations of a meeting's summary, "data/summary_citations.json": each cited bullet with the
// transcript lines, quotes and located passages that support it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/json_tree.h"
#include "core/record.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::summary {

// Offsets count UTF-16 code units of the line's text; reading does not check them against it.
struct CitationPassage {
  std::string line_id;
  std::uint64_t start_utf16 = 0;
  std::uint64_t end_utf16 = 0;
  std::string quote;

  friend bool operator==(const CitationPassage&, const CitationPassage&) = default;
  static constexpr auto fields() {
    return core::record<CitationPassage>("CitationPassage", core::field("lineId", &CitationPassage::line_id),
                                         core::field("startUtf16", &CitationPassage::start_utf16),
                                         core::field("endUtf16", &CitationPassage::end_utf16),
                                         core::field("quote", &CitationPassage::quote));
  }
};

struct SummaryCitationItem {
  std::string bullet_text;
  std::vector<std::string> line_ids;
  std::vector<std::string> quotes;
  bool action_item = false;
  // None and an empty list are different states and stay different.
  std::optional<std::vector<CitationPassage>> passages;

  friend bool operator==(const SummaryCitationItem&, const SummaryCitationItem&) = default;
  static constexpr auto fields() {
    return core::record<SummaryCitationItem>(
        "SummaryCitationItem", core::field("bulletText", &SummaryCitationItem::bullet_text),
        core::field("lineIds", &SummaryCitationItem::line_ids), core::field("quotes", &SummaryCitationItem::quotes),
        core::field("actionItem", &SummaryCitationItem::action_item).omit_when_false(),
        core::field("passages", &SummaryCitationItem::passages).omit_when_none());
  }
};

std::filesystem::path summary_citations_path(const storage::StorageRoot& root, std::string_view session_id);

// The items as one JSON array: `actionItem` only when true, `passages` only when there is a
// list (an empty one as []).
core::Json summary_citations_to_json(const std::vector<SummaryCitationItem>& items);
// The whole file, {"items":[...]}: without any white space, or indented by two spaces with no
// line break at the end. Fails only for text that is not UTF-8.
core::Result<std::string> summary_citations_compact(const std::vector<SummaryCitationItem>& items);
core::Result<std::string> summary_citations_indented(const std::vector<SummaryCitationItem>& items);

// One item under the file's reading rules: keys of the record given twice, missing or of the
// wrong type fail; other keys are skipped.
core::Result<SummaryCitationItem> read_summary_citation_item(const core::JsonNode& node);
// A whole file's text.
core::Result<std::vector<SummaryCitationItem>> parse_summary_citations(std::string_view text);

// An empty list when the file's status cannot be read (no file, no folder); Io when it cannot
// be read, Json when it does not hold the record. Never writes.
storage::StorageResult<std::vector<SummaryCitationItem>> load_summary_citations(const storage::StorageRoot& root,
                                                                                 std::string_view session_id);

}  // namespace quorvil::summary
