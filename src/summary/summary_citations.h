// Citations of a meeting's summary, "data/summary_citations.json": each cited bullet with the
// transcript lines, quotes and located passages that support it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/record.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::summary {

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
        core::field("actionItem", &SummaryCitationItem::action_item).or_default(),
        core::field("passages", &SummaryCitationItem::passages));
  }
};

// `actionItem` only when true, `passages` only when there is a list.
core::Json summary_citations_to_json(const std::vector<SummaryCitationItem>& items);

// An empty list when the file cannot be examined; Io or Json when it cannot be read.
sessions::StorageResult<std::vector<SummaryCitationItem>> load_summary_citations(const sessions::StorageRoot& root,
                                                                                 std::string_view session_id);

}  // namespace quorvil::summary
