// A meeting transcript with speakers of every numbering kind, and the text that pieces of a
// summary concatenate back to, for the tests of the summary Markdown parser.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "storage/transcript_line.h"
#include "summary/reference_tags.h"
#include "summary/summary_document.h"

namespace quorvil::summary::testing {

// In order of first appearance.
inline const std::vector<SpeakerIdentity> kSpeakers = {
    {"a1", "speaker_0"},  {"a1", "speaker_"}, {"a1", "speaker_+2"}, {"a1", "speaker_-1"},
    {"a1", "speaker_07"}, {"a1", "speaker_x"}, {"a1", "voice:1"},
};

inline std::vector<storage::TranscriptLine> transcript() {
  std::vector<storage::TranscriptLine> lines;
  auto add = [&](std::optional<SpeakerIdentity> identity) {
    storage::TranscriptLine line;
    line.id = "l" + std::to_string(lines.size());
    line.text = "words";
    line.speaker_identity = std::move(identity);
    lines.push_back(std::move(line));
  };
  add(std::nullopt);
  for (const auto& speaker : kSpeakers) {
    add(speaker);
    add(kSpeakers[0]);
  }
  return lines;
}

inline std::string tag(std::size_t speaker, const std::string& fallback = "") {
  std::string out = speaker_reference_tag(kSpeakers.at(speaker));
  if (!fallback.empty()) out.insert(out.size() - 1, "|" + fallback);
  return out;
}

// The text the pieces stand for, every participants tag in its writer's form.
inline std::string concatenate(const std::vector<Piece>& pieces) {
  std::string out;
  for (const auto& piece : pieces) {
    if (const auto* literal = std::get_if<LiteralPiece>(&piece)) {
      out += literal->text;
    } else if (const auto* speaker = std::get_if<SpeakerPiece>(&piece)) {
      std::string text = speaker_reference_tag(speaker->identity);
      if (speaker->fallback) text.insert(text.size() - 1, "|" + *speaker->fallback);
      out += text;
    } else {
      out += participants_reference_tag(std::get<ParticipantsPiece>(piece).list);
    }
  }
  return out;
}

}  // namespace quorvil::summary::testing
