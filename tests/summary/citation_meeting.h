// A meeting with a transcript, speaker names and correction notes, for the tests that rewrite
// its citations or summary: a summary document is made on request, and every file of the
// meeting can be read back to show that nothing changed.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "storage/speaker_names.h"
#include "summary/reference_tags.h"
#include "summary/summary_publication.h"
#include "support/meeting_fixture.h"

namespace quorvil::summary::testing {

inline const SpeakerIdentity kCitedLee{"a1", "speaker_1"};
inline const SpeakerIdentity kCitedBo{"a1", "speaker_2"};

class CitationMeetingTest : public sessions::MeetingStoreTest {
 public:
  CitationMeetingTest() {
    make_meeting("m1", storage::SessionState::Ready);
    m_names.revision = 4;
    m_names.assignments = {storage::SpeakerAssignment{kCitedLee, storage::DecisionKind::Manual, "A. Lee", std::nullopt}};
    write(data("m1") / "speaker_names.json", storage::serialize_speaker_names(m_names));
    m_lines = {spoken("l1", kCitedLee, 0, 30000, "We agreed on the plan."),
               spoken("l2", kCitedBo, 30000, 40000, "Jon writes it.")};
    write_realtime_transcript("m1", m_lines);
  }

  static storage::TranscriptLine spoken(std::string id, SpeakerIdentity identity, std::uint64_t start,
                                         std::uint64_t end, std::string text) {
    storage::TranscriptLine out = line(std::move(id), std::move(text));
    out.timestamp = start;
    out.end_timestamp = end;
    out.speaker_identity = std::move(identity);
    return out;
  }

  static std::string markdown() {
    return "## Decisions\n- " + speaker_reference_tag(kCitedLee) + " agreed on the plan.\n- Jon writes it.\n";
  }

  static std::vector<SummaryCitationItem> document_items() {
    return {SummaryCitationItem{speaker_reference_tag(kCitedLee) + " agreed on **the plan**", {"l1"}, {"agreed"}, false,
                                std::nullopt},
            SummaryCitationItem{"Jon writes it", {"l2"}, {}, true, std::vector<CitationPassage>{}}};
  }

  void create_document() {
    auto created = create_summary_document(root(), "m1", markdown(), document_items(), m_names, m_lines);
    ASSERT_TRUE(created) << created.error().message();
  }

  // Every file under the meeting folder by its relative path.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder("m1"))) {
      if (entry.is_regular_file()) out[std::filesystem::relative(entry.path(), folder("m1")).string()] = read(entry.path());
    }
    return out;
  }

  std::string file(const std::string& relative) const { return read(folder("m1") / relative); }

  storage::SpeakerNames m_names;
  std::vector<storage::TranscriptLine> m_lines;
};

}  // namespace quorvil::summary::testing
