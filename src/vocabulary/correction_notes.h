// A meeting's correction notes: the model's ("data/correction_notes.json") and the user's
// ("data/user_correction_notes.json"), one file format for both, and the merge in which the
// user's spellings overrule the model's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::vocabulary {

enum class NoteVocabularyKind { Name, Term, Ordinary };
constexpr auto json_variants(NoteVocabularyKind) {
  return core::variants<NoteVocabularyKind>("NoteVocabularyKind", {{NoteVocabularyKind::Name, "name"},
                                                                   {NoteVocabularyKind::Term, "term"},
                                                                   {NoteVocabularyKind::Ordinary, "ordinary"}});
}

struct CorrectionNote {
  std::string original;
  std::string corrected;
  std::string reason;
  std::optional<std::string> example_context;
  std::optional<NoteVocabularyKind> vocabulary;

  friend bool operator==(const CorrectionNote&, const CorrectionNote&) = default;

  // Its reader is parse_correction_notes (an unknown vocabulary reads as ordinary).
  static constexpr auto fields() {
    return core::record<CorrectionNote>("CorrectionNote", core::field("original", &CorrectionNote::original),
                                        core::field("corrected", &CorrectionNote::corrected),
                                        core::field("reason", &CorrectionNote::reason),
                                        core::field("example_context", &CorrectionNote::example_context),
                                        core::field("vocabulary", &CorrectionNote::vocabulary).omit_when_none());
  }
};

inline constexpr std::string_view kUserSpellingReason = "User-confirmed meeting spelling";

CorrectionNote new_user_spelling_note(std::string original, std::string corrected);

core::Json correction_notes_to_json(const std::vector<CorrectionNote>& notes);
// The file text: two-space indentation, "[]" for no notes; a Json error naming the text that
// is not UTF-8 when one is.
storage::StorageResult<std::string> serialize_correction_notes(const std::vector<CorrectionNote>& notes);
// The lowercase hexadecimal SHA-256 of the notes' compact JSON (the file's keys in order,
// example_context null when absent): the key under which a run's remembered spellings are kept.
std::string correction_notes_digest(const std::vector<CorrectionNote>& notes);
// One JSON array of notes; a missing required key, a key given twice or a wrong type fails.
core::Result<std::vector<CorrectionNote>> parse_correction_notes(std::string_view text);

std::filesystem::path correction_notes_path(const storage::StorageRoot& root, std::string_view session_id);
std::filesystem::path user_correction_notes_path(const storage::StorageRoot& root, std::string_view session_id);

// A file that cannot be examined is an empty list.
storage::StorageResult<std::vector<CorrectionNote>> load_correction_notes(const storage::StorageRoot& root,
                                                                           std::string_view session_id);
// A missing file is an empty list.
storage::StorageResult<std::vector<CorrectionNote>> load_user_correction_notes(const storage::StorageRoot& root,
                                                                                std::string_view session_id);

// The user's notes first, then what the model's notes contribute (see the .cpp).
std::vector<CorrectionNote> merge_correction_notes(const std::vector<CorrectionNote>& model,
                                                   const std::vector<CorrectionNote>& user);
// The merge restricted to notes whose corrected spelling is one the user chose.
std::vector<CorrectionNote> merge_user_confirmed_correction_notes(const std::vector<CorrectionNote>& model,
                                                                  const std::vector<CorrectionNote>& user);

// The model's notes merged with the user's; an error of either read is returned.
storage::StorageResult<std::vector<CorrectionNote>> load_merged_correction_notes(const storage::StorageRoot& root,
                                                                                  std::string_view session_id);
// The user-confirmed notes; with no user notes the model's file is not read.
storage::StorageResult<std::vector<CorrectionNote>> load_session_correction_notes(const storage::StorageRoot& root,
                                                                                   std::string_view session_id);

}  // namespace quorvil::vocabulary
