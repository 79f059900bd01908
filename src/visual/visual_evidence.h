// A meeting's screenshots as the application shows them: the stored references with the final
// review applied, the removed images left out, and for a replayed import the spoken sentence
// filled in from the batch word timings where a reference carries no text. Reads only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "visual/visual_references.h"

namespace quorvil::visual {

inline constexpr std::uint64_t kMaxBatchWordsBytes = 8'388'608;

// The meeting's references; none stored gives an empty list. Fails with the folder's text,
// "Could not read screen context" or "Invalid screen-context references".
core::Result<std::vector<VisualReference>> load_visual_replay_evidence(std::string_view session_id);

// The transcript ids the references stand for, each once.
std::set<std::string> visual_reference_set(const std::vector<VisualReference>& references);

// The same references, with the reason of each automatic screenshot's failed review by image.
struct ShownScreenshots {
  std::vector<VisualReference> references;
  std::map<std::string, std::string> failed_reviews;
};
core::Result<ShownScreenshots> load_shown_screenshots(std::string_view session_id);

// The non-negative integer "timelineOriginMs" of a parsed "replay-run.json".
std::optional<std::uint64_t> replay_timeline_origin(const core::Json& replay_run);

// The sentences of a word list ("text", "end" in seconds), for the fill-in of many references.
class SpokenSentences {
 public:
  explicit SpokenSentences(const core::Json& words);
  // The sentence spoken at `target_ms`: the first whose end is not before it, else the
  // unfinished one at the end, else the last one; empty when no word counts.
  std::string sentence_at(std::uint64_t target_ms) const;

 private:
  struct Sentence {
    double reach_ms = 0;  // the latest sentence end so far, × 1000
    std::string text;
  };
  std::vector<Sentence> m_sentences;
  std::string m_unfinished;
};

}  // namespace quorvil::visual
