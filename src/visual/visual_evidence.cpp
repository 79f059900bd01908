/*
 * Builds the list of screenshots to show for a meeting from the files in its folder. References
 * are loaded, stripped of removed images and passed through the reviews; after that, blank texts
 * are filled from the word timings if a replay origin and matching words are present. Trouble with
 * the folder or the references is returned as an error, while absent or unusable replay data only
 * leaves the texts as they are.
 */
#include "visual/visual_evidence.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "core/json_tree.h"
#include "core/text.h"
#include "storage/batch_attempt.h"
#include "storage/bounded_file_read.h"
#include "visual/review_results.h"
#include "visual/visual_store.h"

namespace quorvil::visual {
namespace {

namespace fs = std::filesystem;

// Tells whether stat succeeds, which follows symbolic links and does not prove that the contents
// can be read.
bool metadata_readable(const fs::path& path) {
  struct stat status{};
  return ::stat(path.c_str(), &status) == 0;
}

// Trailing whitespace is ignored, so "Done. " ends a sentence, while "Done.)" does not. The last
// three marks are the ideographic full stop and the full-width exclamation and question marks.
bool ends_sentence(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || (text.back() >= '\t' && text.back() <= '\r'))) text.remove_suffix(1);
  for (std::string_view mark : {".", "!", "?", "\u3002", "\uFF01", "\uFF1F"}) {
    if (text.ends_with(mark)) return true;
  }
  return false;
}

// At most the bound and one byte more is ever read, even from a file that grows meanwhile.
std::optional<core::Json> load_batch_words(const fs::path& path) {
  auto text = storage::read_bounded_regular_file(path, kMaxBatchWordsBytes);
  if (!text) return std::nullopt;
  auto parsed = core::parse_json_or_discarded(*text);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// Whether the words belong to the meeting's current whole-meeting transcription.
bool batch_words_match_attempt(const core::Json& words, const fs::path& pointer_path) {
  const auto pointer = storage::read_batch_attempt_pointer(pointer_path);
  const bool has_attempt = words.is_object() && words.contains("attemptId");
  // Without a usable pointer, words pass only if stat finds no pointer file either and they carry
  // no attempt id. A pointer file that exists but yields no pointer rejects them.
  if (!pointer) return !metadata_readable(pointer_path) && !has_attempt;
  if (pointer->schema_version != storage::kBatchAttemptPointerVersion || pointer->automatic_eligible) return false;
  if (!has_attempt || !words["attemptId"].is_string()) return false;
  return words["attemptId"].get_ref<const std::string&>() == pointer->attempt_id;
}

}  // namespace

std::optional<std::uint64_t> replay_timeline_origin(const core::Json& replay_run) {
  if (!replay_run.is_object()) return std::nullopt;
  auto origin = replay_run.find("timelineOriginMs");
  if (origin == replay_run.end() || !origin->is_number_integer()) return std::nullopt;
  // Read as unsigned first, because values above the signed 64-bit maximum fit only there.
  if (origin->is_number_unsigned()) return origin->get<std::uint64_t>();
  const auto value = origin->get<std::int64_t>();
  if (value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

// Pieces are joined just as they come, so spaces between words must be part of their texts. An
// entry without a text or a finite, non-negative end is passed over entirely, its text included.
SpokenSentences::SpokenSentences(const core::Json& words) {
  double reach = -INFINITY;
  std::string buffer;
  for (const auto& word : words) {
    if (!word.is_object()) continue;
    auto text = word.find("text");
    auto end = word.find("end");
    if (text == word.end() || !text->is_string() || end == word.end() || !end->is_number()) continue;
    const double seconds = end->get<double>();
    if (!std::isfinite(seconds) || seconds < 0) continue;
    const auto& piece = text->get_ref<const std::string&>();
    buffer += piece;
    if (!ends_sentence(piece)) continue;
    // Ends may run backwards in the list, yet sentence_at needs reaches that never fall: sentence
    // ends at 2, 1.5 and 3 s give 2000, 2000 and 3000.
    reach = std::max(reach, seconds * 1000);
    m_sentences.push_back({reach, std::string(core::trim(buffer))});
    buffer.clear();
  }
  m_unfinished = std::string(core::trim(buffer));
}

std::string SpokenSentences::sentence_at(std::uint64_t target_ms) const {
  // The reach only grows, so the first sentence reaching the target is found by halving.
  const double target = static_cast<double>(target_ms);
  // With reaches 2000 and 5000, target 2000 gives the first sentence, 2001 the second, and 5001
  // falls through to the unfinished text or, without one, the last sentence.
  auto found = std::ranges::partition_point(m_sentences, [&](const Sentence& s) { return s.reach_ms < target; });
  if (found != m_sentences.end()) return found->text;
  if (!m_unfinished.empty()) return m_unfinished;
  return m_sentences.empty() ? std::string() : m_sentences.back().text;
}

core::Result<std::vector<VisualReference>> load_visual_replay_evidence(std::string_view session_id) {
  auto shown = QV_TRY(load_shown_screenshots(session_id));
  // A member of a local is not moved implicitly on return, so the move avoids copying the list.
  return std::move(shown.references);
}

std::set<std::string> visual_reference_set(const std::vector<VisualReference>& references) {
  std::set<std::string> ids;
  for (const auto& reference : references) ids.insert(reference.transcript_id);
  return ids;
}

core::Result<ShownScreenshots> load_shown_screenshots(std::string_view session_id) {
  const fs::path folder = QV_TRY(visual_context_dir_for_session(session_id));
  ShownScreenshots shown;
  if (!metadata_readable(folder / kReferencesFileName)) return shown;
  auto& references = shown.references;
  references = QV_TRY(load_visual_references(folder));
  // An interrupted removal names the image removed before its reference goes: it is gone. An
  // unreadable list of removals hides nothing.
  if (const auto removed = load_removed_images(folder)) {
    std::erase_if(references, [&](const VisualReference& r) { return removed->contains(r.image_file); });
  }
  const auto reviews = reviews_by_image(load_reviews(folder));
  // Worked out before the list is moved into apply_review_to_references below.
  const auto manual = manual_image_files(references);
  for (const auto& [image, review] : reviews) {
    if (review.relevance == Relevance::Failed && !manual.contains(image)) shown.failed_reviews.emplace(image, review.reason);
  }
  references = apply_review_to_references(reviews, std::move(references));

  // What follows only fills in texts, so each early return from here hands back the reviewed
  // references.
  auto replay_text = core::read_text_file(folder / "replay-run.json");
  if (!replay_text) return shown;
  std::optional<std::uint64_t> origin;
  if (auto replay = core::parse_json(*replay_text)) origin = replay_timeline_origin(*replay);
  const fs::path data = folder.parent_path();
  auto words = load_batch_words(data / "batch_words.json");
  if (words && !batch_words_match_attempt(*words, storage::batch_attempt_pointer_path(data))) words.reset();
  if (!origin || !words) return shown;

  const bool has_words = words->is_object() && words->contains("words") && (*words)["words"].is_array();
  // Built once for the whole list, leaving a binary search for each blank reference.
  const SpokenSentences sentences(has_words ? (*words)["words"] : core::Json::array());
  for (auto& r : references) {
    if (!core::trim(r.transcript_text).empty()) continue;
    // Words were accepted but hold no list, so a text of mere whitespace becomes empty.
    if (!has_words) {
      r.transcript_text.clear();
      continue;
    }
    // Turns the speech time into a position in the recording: 1005000 with origin 1000000 gives
    // 5000. Speech at or before the origin gives 0 instead of wrapping.
    const std::uint64_t target = r.speech_timestamp_ms > *origin ? r.speech_timestamp_ms - *origin : 0;
    r.transcript_text = sentences.sentence_at(target);
  }
  return shown;
}

}  // namespace quorvil::visual
