/*
 * Translates a commit's naming request into the NamingRequest that run_automatic_speaker_naming
 * takes, and its verdict back into a NamingResult. The request is taken by value and emptied by
 * moves, so the order of the assignments matters.
 */
#include "speaker_naming/batch_naming.h"

namespace quorvil::speaker_naming {

std::optional<std::vector<attribution::WordText>> attempt_excerpt_source(const storage::AttemptState& state) {
  // A succeeded attempt without word timing gives nullopt, whereas one with timing but no words
  // gives an empty list.
  if (state.kind != storage::AttemptState::Kind::Succeeded || !state.word_timing.available) return std::nullopt;
  std::vector<attribution::WordText> texts;
  texts.reserve(state.word_timing.words.size());
  for (const auto& word : state.word_timing.words) texts.push_back({word.text, word.ordinal});
  return texts;
}

core::Task<std::optional<speaker_evidence::NamingResult>> assign_batch_speaker_names(
    speaker_evidence::BatchNamingRequest attempt, std::shared_ptr<const account::TokenStore> tokens,
    NamingOptions options) {
  NamingRequest request;
  request.attempt.id = std::move(attempt.attempt_id);
  request.attempt.account_id = attempt.account_id;
  request.attempt.session_id = std::move(attempt.session_id);
  request.attempt.clock = std::move(attempt.clock);
  // Must run before the next line moves the state away; afterwards there would be no words left to
  // copy.
  request.excerpt_source = attempt_excerpt_source(attempt.state);
  request.attempt.state = std::move(attempt.state);
  request.attempt.flow = std::move(attempt.flow);
  request.attempt.archive = std::move(attempt.archive);
  request.attempt.metadata_persisted = attempt.metadata_persisted;
  request.data_dir = attempt.session_dir / "data";
  auto named = co_await run_automatic_speaker_naming(std::move(request), std::move(tokens), options);
  if (!named) co_return std::nullopt;
  co_return speaker_evidence::NamingResult{std::move(named->assignments), std::move(named->binding), true};
}

}  // namespace quorvil::speaker_naming
