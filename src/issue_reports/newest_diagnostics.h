// The newest events of one diagnostics source, chosen without parsing every line: a glance
// over each line's top level reads its "recordedAtMs", and only the lines the choice reaches,
// newest first, are parsed. The events are those that parsing every line and keeping the
// newest would give.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "issue_reports/evidence.h"

namespace quorvil::issue_reports {

// The top-level "recordedAtMs" of a line holding one JSON object, read without parsing it:
// when this answers, a parse of the line either fails or finds that very integer there.
// nullopt when a glance cannot tell (the value is no integer of at most 18 digits, a key is
// written with an escape, the line is not one object).
std::optional<std::int64_t> glanced_recorded_at(std::string_view line);

class NewestDiagnostics {
 public:
  // Room is made for the lines of `files` whole tail windows, so that no line is moved again.
  NewestDiagnostics(EvidenceSource source, std::size_t files);

  // The next line of the source, in reading order (the oldest rotation first).
  void add(std::string_view line);

  // The events of the newest lines that give one, by time and then reading order, oldest
  // first: one more than a source keeps when there are that many, so that push_evidence sees
  // that some were left out.
  std::vector<EvidenceEvent> take();

 private:
  struct Line {
    std::int64_t recorded_at_ms = 0;
    std::size_t offset = 0;  // in m_text, so also the reading order
    std::size_t size = 0;
  };

  EvidenceSource m_source;
  std::string m_text;
  std::vector<Line> m_lines;
};

}  // namespace quorvil::issue_reports
