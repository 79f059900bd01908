/*
 * Counts the places in a meeting's transcript and summary that each requested variant would
 * change, and suggests further spellings that merged notes gave the same original. The command
 * checks the account, then builds the preview in a blocking job from one speaker state. The lines,
 * their corrected forms and the summary texts are prepared once and shared by the suggestions and
 * the variant counts, which saves correcting the whole transcript again for each spelling. The
 * stamp in the answer is what the later apply compares with the meeting's current one.
 */
#include "vocabulary_commands/memory_correction_preview.h"

#include <algorithm>
#include <variant>

#include "core/code_points.h"
#include "core/text.h"
#include "core/unicode_case.h"
#include "memory/account_memory.h"
#include "memory/memory_command_errors.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"
#include "storage/session_metadata.h"
#include "storage/session_record.h"
#include "summary/languages.h"
#include "summary/reference_tags.h"
#include "summary/summary_corrections.h"
#include "summary/summary_document_loader.h"
#include "vocabulary/correction_text.h"
#include "vocabulary_commands/projection_check.h"
#include "vocabulary_commands/term_correction.h"

namespace quorvil::vocabulary_commands {

namespace {

using vocabulary::CorrectionNote;

// A fallback goes inside the tag: the closing '>' is removed, then '|', the fallback and a new '>'
// are added, so a tag ending in "x>" with fallback "Ana" ends in "x|Ana>". This relies on the
// reference tag ending in '>'.
std::string speaker_tag(const summary::SpeakerPiece& piece) {
  std::string tag = summary::speaker_reference_tag(piece.identity);
  if (piece.fallback) {
    tag.pop_back();
    tag += '|';
    tag += *piece.fallback;
    tag += '>';
  }
  return tag;
}

std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

bool holds_line_end(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Each line with the notes applied. Lines and notes without line ends are corrected as one text
// joined by line feeds (a line feed ends a word as a line's end does, and no spelling spans
// one), which takes the notes' preparation once instead of once per line.
std::vector<std::string> corrected_line_texts(const std::vector<std::string_view>& lines,
                                              const std::vector<CorrectionNote>& notes) {
  // A line with its own line end would split into more pieces than it came from, and a spelling
  // with one could match across two lines; either forces the line-by-line way.
  const bool joinable =
      std::ranges::none_of(lines, holds_line_end) &&
      std::ranges::none_of(notes, [](const CorrectionNote& n) { return holds_line_end(n.original) || holds_line_end(n.corrected); });
  std::vector<std::string> out;
  out.reserve(lines.size());
  if (joinable) {
    std::string joined;
    for (const auto line : lines) {
      joined += line;
      joined += '\n';
    }
    const std::string corrected = vocabulary::apply_correction_notes_to_text(joined, notes);
    std::string_view rest = corrected;
    while (!rest.empty() && out.size() < lines.size()) {
      const auto end = rest.find('\n');
      if (end == std::string_view::npos) break;
      out.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end + 1);
    }
    // The joined result is used only if it splits into as many pieces as there were lines, with
    // nothing left over: "a\nb\nc\n" must give three. Otherwise the pieces are dropped and each
    // line is corrected alone, so both ways return one entry per line.
    if (out.size() == lines.size() && rest.empty()) return out;
    out.clear();
  }
  for (const auto line : lines) out.push_back(vocabulary::apply_correction_notes_to_text(line, notes));
  return out;
}

}  // namespace

// Leaves out the first non-blank line after a participants heading but keeps its line end, so the
// lines around it stay apart. If "## Participants" is such a heading, "## Participants\n\nAna,
// Ben\nNotes\n" becomes "## Participants\n\n\nNotes\n".
std::string summary_body_without_participant_lines(std::string_view body) {
  std::string kept;
  kept.reserve(body.size());
  bool under_participants = false;
  while (!body.empty()) {
    const auto end = body.find('\n');
    const std::string_view line = end == std::string_view::npos ? body : body.substr(0, end + 1);
    body.remove_prefix(line.size());
    const std::string_view text = without_line_end(line);
    const std::string trimmed = core::trim_unicode_whitespace(text);
    // A line starting with '#' decides the state anew, so another heading right after the
    // participants heading ends that section before a line is dropped.
    if (trimmed.starts_with('#')) {
      under_participants = summary::is_section_heading(trimmed, summary::SectionHeading::Participants);
    } else if (under_participants && !trimmed.empty()) {
      kept += line.substr(text.size());
      under_participants = false;
      continue;
    }
    kept += line;
  }
  return kept;
}

CorrectionCountingInputs correction_counting_inputs(const speaker_evidence::SpeakerState& snapshot,
                                                    const std::vector<CorrectionNote>& merged,
                                                    std::string_view summary_body) {
  CorrectionCountingInputs inputs;
  inputs.lines.reserve(snapshot.lines.size());
  // The lines are views into the snapshot's texts, so the snapshot must outlive the inputs.
  for (const auto& line : snapshot.lines) inputs.lines.push_back(line.text);
  inputs.corrected_lines = corrected_line_texts(inputs.lines, merged);
  inputs.lowered_lines.reserve(inputs.lines.size());
  inputs.lowered_corrected_lines.reserve(inputs.lines.size());
  // Index i means the same line in all four lists, which the counting relies on.
  for (std::size_t i = 0; i < inputs.lines.size(); ++i) {
    inputs.lowered_lines.push_back(core::to_lower_ascii(inputs.lines[i]));
    inputs.lowered_corrected_lines.push_back(core::to_lower_ascii(inputs.corrected_lines[i]));
  }
  inputs.body = summary_body_without_participant_lines(summary_body);
  if (snapshot.summary_text) inputs.shown_summary = *snapshot.summary_text;
  return inputs;
}

std::pair<std::uint64_t, std::uint64_t> count_spelling_occurrences(std::string_view spelling, std::string_view canonical,
                                                                   const CorrectionCountingInputs& inputs) {
  const std::vector<CorrectionNote> note = {
      vocabulary::new_user_spelling_note(std::string(spelling), std::string(canonical))};
  // A line that holds neither spelling (ASCII case ignored) has nothing the note would change.
  const std::string needle = core::to_lower_ascii(core::trim_unicode_whitespace(spelling));
  const std::string settled = core::to_lower_ascii(core::trim_unicode_whitespace(canonical));
  // An empty spelling cannot rule a line out, so such lines go to the full count.
  const auto may_change = [&](const std::string& lowered) {
    return needle.empty() || settled.empty() || lowered.find(needle) != std::string::npos ||
           lowered.find(settled) != std::string::npos;
  };
  std::uint64_t transcript = 0;
  for (std::size_t i = 0; i < inputs.lines.size(); ++i) {
    const std::size_t raw =
        may_change(inputs.lowered_lines[i]) ? vocabulary::count_correction_note_changes(inputs.lines[i], note) : 0;
    const std::size_t corrected = may_change(inputs.lowered_corrected_lines[i])
                                      ? vocabulary::count_correction_note_changes(inputs.corrected_lines[i], note)
                                      : 0;
    // The same place can show up in both forms, so the larger count is taken, not the sum. For the
    // spelling "Jhon" and a merged note "Jon" to "Jhon", the line "Jon and Jhon" has 1 raw place
    // and 2 corrected ones, and adds 2.
    transcript += std::max(raw, corrected);
  }
  std::uint64_t summary = vocabulary::count_correction_note_changes(inputs.body, note);
  summary += summary::apply_correction_notes_to_markdown(inputs.shown_summary, note).replaced;
  return {transcript, summary};
}

std::vector<std::string> suggest_correction_variants(const TermCorrectionRequest& request,
                                                     const std::vector<CorrectionNote>& merged,
                                                     const CorrectionCountingInputs& inputs) {
  std::vector<std::string> lowered_variants;
  for (const auto& variant : request.variants) lowered_variants.push_back(core::to_lower_unicode(variant));
  std::vector<std::string> out;
  for (const auto& note : merged) {
    // The limit applies to kept suggestions, so notes that are passed over do not use it up.
    if (out.size() == kSuggestedVariantLimit) break;
    // Candidates are different corrections of the same original: for a request "Jon" to "John", a
    // merged note "Jon" to "Joan" makes "Joan" a candidate, and one to "John" does not.
    if (!eq_ignore_case(note.original, request.original) || eq_ignore_case(note.corrected, request.canonical)) continue;
    if (std::ranges::find(lowered_variants, core::to_lower_unicode(note.corrected)) != lowered_variants.end()) continue;
    const auto [transcript, summary] = count_spelling_occurrences(note.corrected, request.canonical, inputs);
    // A spelling found nowhere would change nothing, so it is not offered.
    if (transcript + summary > 0) out.push_back(note.corrected);
  }
  return out;
}

storage::StorageResult<std::optional<std::string>> summary_body_reference_text(const storage::StorageRoot& root,
                                                                                std::string_view session_id) {
  auto document = QV_TRY(summary::load_summary_document(root, session_id));
  // No document is kept apart from an empty one, because the preview refuses an older summary only
  // when there is no document.
  if (!document) return std::optional<std::string>();
  std::string text;
  for (const auto& piece : document->body) {
    if (const auto* literal = std::get_if<summary::LiteralPiece>(&piece)) {
      text += literal->text;
    } else if (const auto* speaker = std::get_if<summary::SpeakerPiece>(&piece)) {
      text += speaker_tag(*speaker);
    } else {
      // std::get throws for another alternative, so a new kind of piece needs its own branch
      // above.
      text += summary::participants_reference_tag(std::get<summary::ParticipantsPiece>(piece).list);
    }
  }
  return std::optional(std::move(text));
}

storage::StorageResult<MemoryCorrectionPreview> build_memory_correction_preview(
    const storage::StorageRoot& root, const TermCorrectionRequest& request, const speaker_evidence::SpeakerState& snapshot) {
  auto record = QV_TRY(storage::load_session_metadata(root, request.session_id));
  if (storage::is_busy_session_state(record.state)) return std::unexpected(memory_code_error(kMeetingBusy));
  auto body = QV_TRY(summary_body_reference_text(root, request.session_id));
  // With no document and no older summary the preview goes on, and the body counts as empty.
  if (!body && holds_older_summary(snapshot)) return std::unexpected(memory_code_error(kLegacySummary));
  const auto merged = QV_TRY(vocabulary::load_merged_correction_notes(root, request.session_id));
  const auto inputs = correction_counting_inputs(snapshot, merged, body ? *body : std::string());

  MemoryCorrectionPreview preview;
  preview.suggested_variants = suggest_correction_variants(request, merged, inputs);
  preview.stamp = QV_TRY(correction_stamp(root, request));
  // Requested variants keep their order and stay even with zero counts, unlike the suggestions.
  for (const auto& variant : request.variants) {
    const auto [transcript, summary] = count_spelling_occurrences(variant, request.canonical, inputs);
    preview.variants.push_back({variant, transcript, summary});
  }
  return preview;
}

core::Json memory_correction_preview_json(const MemoryCorrectionPreview& preview) {
  core::Json variants = core::Json::array();
  for (const auto& variant : preview.variants) {
    core::Json entry = core::Json::object();
    entry["term"] = variant.term;
    entry["transcriptCount"] = variant.transcript_count;
    entry["summaryCount"] = variant.summary_count;
    variants.push_back(std::move(entry));
  }
  core::Json answer = core::Json::object();
  answer["stamp"] = preview.stamp;
  answer["variants"] = std::move(variants);
  // Set to an array first, so the key holds [] when there are no suggestions.
  answer["suggestedVariants"] = core::Json::array();
  for (const auto& spelling : preview.suggested_variants) answer["suggestedVariants"].push_back(spelling);
  return answer;
}

core::Task<core::Result<core::Json>> preview_memory_correction(std::int64_t expected_user_id,
                                                               TermCorrectionRequest request,
                                                               sessions::SessionManagerState& state) {
  // The guard lasts until the coroutine ends, so the account checked below stays the active one
  // while the preview is built.
  auto guard = co_await storage::acquire_account_switch_read_guard();
  const auto active = storage::active_account_scope();
  if (!active || *active != expected_user_id) {
    co_return std::unexpected(core::Error{std::string(memory::kAccountChanged), {}});
  }
  auto& manager = *state.manager;
  auto preview = co_await manager.runtime().run_blocking([&]() -> core::Result<MemoryCorrectionPreview> {
    // An invalid request is refused before the meeting's speaker state is loaded.
    if (!is_valid_term_correction(request, true)) return std::unexpected(core::Error{std::string(kInvalidCorrection), {}});
    MemoryCorrectionPreview out;
    auto built = speaker_evidence::with_consistent_speaker_state(
        manager.store(), request.session_id,
        [&](const speaker_evidence::SpeakerState& snapshot, const storage::StorageRoot& root) -> storage::StorageStatus {
          out = QV_TRY(build_memory_correction_preview(root, request, snapshot));
          return {};
        });
    if (!built) return std::unexpected(core::Error{memory::memory_error_code(built.error()), {}});
    return out;
  });
  if (!preview) co_return std::unexpected(std::move(preview).error());
  co_return memory_correction_preview_json(*preview);
}

}  // namespace quorvil::vocabulary_commands
