/*
 * Turns a group of screenshots into one prompt for a vision model and the model's reply into one
 * verdict per screenshot. prepare_review_group numbers the sentences of all images in one shared
 * registry and hashes the finished prompt into the group's key. A reply has to be read against the
 * group it was asked for, since sentence numbers are resolved through that registry and verdicts
 * follow the order of its candidates. Reading takes two passes: candidate_verdict judges each
 * image by itself, then check_duplicates compares the images with one another.
 */
#include "visual/group_review.h"

#include <algorithm>
#include <optional>

#include "core/code_points.h"
#include "core/json_depth.h"
#include "core/sha256.h"

namespace quorvil::visual {
namespace {

nlohmann::json positions_json(const SentenceRegistry& registry) {
  nlohmann::json positions = nlohmann::json::array();
  for (const auto& entry : registry.positions()) {
    positions.push_back({{"position", entry.position},
                         {"start_utf16", entry.start_utf16},
                         {"transcript_id", entry.transcript_id},
                         {"text", entry.text}});
  }
  return positions;
}

std::string_view trim_json_space(std::string_view text) {
  const auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// A parsed 3 is stored unsigned and a parsed -1 signed, while 3.0 is a float and is refused. The
// int64 read is reached for signed storage alone, so a huge unsigned value cannot wrap into a
// negative one.
bool is_position_number(const nlohmann::json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// The sentence a valid placement names, or the checks that failed.
std::optional<const PlacementPosition*> check_placement(const ReviewCandidate& candidate,
                                                        const SentenceRegistry& registry, Relevance relevance,
                                                        const nlohmann::json& position, std::vector<std::string>& checks) {
  // There is no return here, so the position is still examined: an irrelevant image with position
  // 99 of 12 reports two checks. A sentence and a failed check can therefore come back together,
  // and the caller has to look at the checks as well.
  if (relevance != Relevance::Relevant) checks.emplace_back("placement_for_non_relevant_image");
  if (!is_position_number(position)) {
    checks.emplace_back("invalid_position_type");
    return std::nullopt;
  }
  const auto number = position.get<std::uint64_t>();
  const auto& entries = registry.positions();
  if (number == 0 || number > entries.size()) {
    checks.emplace_back("unknown_position");
    return std::nullopt;
  }
  // The registry covers the whole group, so a number can exist and still belong to a sentence
  // shown for another image alone.
  if (std::ranges::find(candidate.allowed_positions, number) == candidate.allowed_positions.end()) {
    checks.emplace_back("position_not_allowed_for_image");
    return std::nullopt;
  }
  return &entries[number - 1];
}

// One line can be cut into several excerpts with the same id, so the sentence text must occur in
// the excerpt too; the first such excerpt wins. The returned pointer refers into the candidate.
const ExcerptLine* placement_source(const ReviewCandidate& candidate, const PlacementPosition& entry) {
  for (const auto& excerpt : candidate.excerpts) {
    if (excerpt.line.id == entry.transcript_id && excerpt.line.text.find(entry.text) != std::string::npos) {
      return &excerpt;
    }
  }
  return nullptr;
}

Review candidate_verdict(const PreparedReviewGroup& group, const ReviewCandidate& candidate,
                         const std::vector<const nlohmann::json*>& entries) {
  if (entries.size() != 1) return failed_review(candidate.image_file, group.key, std::string(kMissingOrRepeatedImage));
  if (candidate.excerpts.empty()) return failed_review(candidate.image_file, group.key, std::string(kNoTranscriptForReview));
  const nlohmann::json& entry = *entries.front();
  const auto relevance_member = entry.find("relevance");
  const auto reason_member = entry.find("reason");
  std::optional<Relevance> relevance;
  if (relevance_member != entry.end()) relevance = relevance_from(core::Json(*relevance_member));
  if (!relevance || reason_member == entry.end() || !reason_member->is_string()) {
    return failed_review(candidate.image_file, group.key, std::string(kInvalidImageReviewResponse));
  }
  if (*relevance == Relevance::Failed) {
    return failed_review(candidate.image_file, group.key, std::string(kInvalidImageReviewVerdict));
  }
  Review review{.image_file = candidate.image_file, .key = group.key, .relevance = *relevance};
  review.reason = core::first_code_points(reason_member->get_ref<const std::string&>(), kReviewReasonChars);
  const auto position = entry.find("position");
  // A missing or null position is a complete answer, even for a relevant image: the verdict stands
  // without a placement.
  if (position == entry.end() || position->is_null()) return review;
  std::vector<std::string> checks;
  const auto sentence = check_placement(candidate, group.registry, *relevance, *position, checks);
  const ExcerptLine* source = sentence ? placement_source(candidate, **sentence) : nullptr;
  if (sentence && !source) checks.emplace_back("position_source_unavailable");
  // A bad placement does not cost the image its verdict: relevance and reason are kept and the
  // failed checks go into placement_error. Each way of ending up without a sentence or a source
  // adds a check, so past this block both can be dereferenced.
  if (!checks.empty()) {
    review.placement_error = core::Json{{"checks", checks}, {"requested_position", core::Json(*position)}};
    return review;
  }
  review.transcript_id = (*sentence)->transcript_id;
  review.transcript_text = source->line.text;
  review.placement_text = (*sentence)->text;
  review.placement_start_utf16 = (*sentence)->start_utf16;
  return review;
}

const nlohmann::json* first_entry_of(const nlohmann::json& reviews, const std::string& image_file) {
  for (const auto& element : reviews) {
    if (element.is_object()) {
      const auto name = element.find("image_file");
      if (name != element.end() && name->is_string() && *name == image_file) return &element;
    }
  }
  return nullptr;
}

bool names_no_duplicate(const nlohmann::json& entry) {
  const auto duplicate = entry.find("duplicate_of");
  return duplicate == entry.end() || duplicate->is_null();
}

// A redundant copy stands only when it is irrelevant and points at a retained relevant image.
void check_duplicates(const PreparedReviewGroup& group, const nlohmann::json& reviews,
                      const std::vector<std::vector<const nlohmann::json*>>& entries, std::vector<Review>& records) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    for (const nlohmann::json* entry : entries[i]) {
      const auto duplicate = entry->find("duplicate_of");
      if (duplicate == entry->end() || !duplicate->is_string()) continue;
      const auto& target = duplicate->get_ref<const std::string&>();
      const bool kept = std::ranges::any_of(records, [&](const Review& r) {
        return r.image_file == target && r.relevance == Relevance::Relevant;
      });
      const nlohmann::json* target_entry = first_entry_of(reviews, target);
      // When A names B, A must be irrelevant, B must be another image with a relevant record, and
      // B's own entry must name no duplicate. The last rule excludes chains such as A to B to C,
      // and keeps the result independent of order, since B's record may be failed later in this
      // loop than A is checked.
      const bool accepted = records[i].relevance == Relevance::Irrelevant && target != group.candidates[i].image_file &&
                            kept && target_entry && names_no_duplicate(*target_entry);
      if (!accepted) records[i] = failed_review(group.candidates[i].image_file, group.key, std::string(kInvalidDuplicateTarget));
    }
  }
}

}  // namespace

// Each image needs at least one reference, because the file name and capture time are read from
// the first one. All images share one registry, so a sentence seen by two of them gets one number,
// and the numbers depend on the order of the images.
PreparedReviewGroup prepare_review_group(std::span<const ReviewImage> images, const ReviewTranscript& transcript,
                                         std::string_view profile_key, std::string_view prompt_template) {
  PreparedReviewGroup group;
  nlohmann::json contexts = nlohmann::json::array();
  for (const auto& image : images) {
    ReviewContext context = build_review_context(transcript, image.references);
    ReviewCandidate candidate{.image_file = image.references.front().image_file,
                              .captured_at_ms = image.references.front().captured_at_ms,
                              .excerpts = std::move(context.lines)};
    candidate.allowed_positions = number_review_sentences(candidate.excerpts, group.registry);
    candidate.image_context = std::move(context.supplied);
    candidate.image_context.erase("transcript");
    candidate.image_context["allowed_positions"] = candidate.allowed_positions;
    candidate.image_context["image_file"] = candidate.image_file;
    candidate.image_context["captured_at_ms"] = candidate.captured_at_ms;
    contexts.push_back(candidate.image_context);
    group.candidates.push_back(std::move(candidate));
  }
  const nlohmann::json payload = {{"images", std::move(contexts)}, {"placement_positions", positions_json(group.registry)}};
  // Invalid UTF-8 in the payload is replaced by U+FFFD; the default error handler would throw.
  group.prompt = std::string(prompt_template) + "\n\n" + payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The key covers the profile and the entire prompt, so a changed template, excerpt, image name
  // or image order gives another key, and the stored verdicts of the whole group stop matching.
  group.key = core::sha256_hex(std::string(kReviewCacheKeyPrefix) + std::string(profile_key) + ":" + group.prompt);
  return group;
}

// One image without a usable verdict makes the whole group uncached, while a failed record beside
// a good one does no harm. An empty group counts as cached.
bool review_group_cached(const PreparedReviewGroup& group, const std::vector<Review>& previous) {
  return std::ranges::all_of(group.candidates, [&](const ReviewCandidate& candidate) {
    return std::ranges::any_of(previous, [&](const Review& review) {
      return review.image_file == candidate.image_file && review.key == group.key && review.relevance != Relevance::Failed;
    });
  });
}

std::vector<Review> failed_review_group(const PreparedReviewGroup& group, std::string_view reason) {
  std::vector<Review> records;
  for (const auto& candidate : group.candidates) records.push_back(failed_review(candidate.image_file, group.key, std::string(reason)));
  return records;
}

// The result is a view into the reply, which must outlive it. The longer opening fence goes first,
// since removing bare backticks first would leave the word json in front of the object. The second
// trim takes the line breaks that stood just inside the fences.
std::string_view unwrap_model_json(std::string_view reply) {
  std::string_view text = trim_json_space(reply);
  while (text.starts_with("```json")) text.remove_prefix(7);
  while (text.starts_with("```")) text.remove_prefix(3);
  while (text.ends_with("```")) text.remove_suffix(3);
  return trim_json_space(text);
}

std::vector<Review> read_review_group_reply(const PreparedReviewGroup& group, std::string_view reply) {
  if (reply.size() > kMaxGroupReplyBytes) return failed_review_group(group, kReviewResponseExceedsLimit);
  const nlohmann::json parsed = core::parse_json_bounded_or_discarded<nlohmann::json>(unwrap_model_json(reply));
  if (parsed.is_discarded()) return failed_review_group(group, kInvalidGroupReviewJson);
  const auto reviews = parsed.is_object() ? parsed.find("reviews") : parsed.end();
  if (!parsed.is_object() || reviews == parsed.end() || !reviews->is_array()) {
    return failed_review_group(group, kMissingGroupReviews);
  }
  // These pointers refer into parsed, which has to stay alive and unchanged until the duplicate
  // check is done.
  std::vector<std::vector<const nlohmann::json*>> entries(group.candidates.size());
  std::vector<Review> records;
  for (std::size_t i = 0; i < group.candidates.size(); ++i) {
    for (const auto& element : *reviews) {
      if (!element.is_object()) continue;
      const auto name = element.find("image_file");
      if (name != element.end() && name->is_string() && *name == group.candidates[i].image_file) entries[i].push_back(&element);
    }
    records.push_back(candidate_verdict(group, group.candidates[i], entries[i]));
  }
  // Runs after the loop because an image may name a duplicate target that comes later in the
  // group.
  check_duplicates(group, *reviews, entries, records);
  return records;
}

}  // namespace quorvil::visual
