/*
 * Turns lists of spelling notes into JSON and back, and merges the model's list with the user's.
 * Stored text goes through a strict parse and then a reader for each note, and the loaders turn a
 * parse failure into a storage error. The merges work purely on lists already in memory, so the
 * loaders that combine both files read first and merge afterwards. The file text and the digest
 * are made from the same JSON value.
 */
#include "vocabulary/correction_notes.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/json_file_text.h"
#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/json_write.h"
#include "core/sha256.h"
#include "core/unicode_case.h"
#include "storage/session_record.h"

namespace quorvil::vocabulary {
namespace {

using storage::SessionStorageError;
using storage::StorageResult;

// Unknown keys are skipped. A field of the wrong type is reported as soon as the loop meets it,
// before any missing field is.
core::Result<CorrectionNote> note_from_json(const core::Json& value) {
  if (!value.is_object()) return std::unexpected(core::invalid_type(value, "struct CorrectionNote"));
  CorrectionNote note;
  // Flags are needed because an empty string is an accepted value, so an empty member does not
  // show that its key was missing.
  bool seen_original = false, seen_corrected = false, seen_reason = false;
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string& key = it.key();
    const core::Json& field = it.value();
    if (key == "original" || key == "corrected" || key == "reason") {
      auto text = QV_TRY(core::read_json<std::string>(field));
      (key == "original" ? note.original : key == "corrected" ? note.corrected : note.reason) = std::move(text);
      (key == "original" ? seen_original : key == "corrected" ? seen_corrected : seen_reason) = true;
    } else if (key == "example_context") {
      note.example_context = QV_TRY(core::read_json<std::optional<std::string>>(field));
    } else if (key == "vocabulary") {
      auto kind = QV_TRY(core::read_json<std::optional<std::string>>(field));
      // A null leaves the member empty, just as an absent key does. An unknown kind such as
      // "place" becomes Ordinary and would be written back as "ordinary".
      if (kind) {
        note.vocabulary = *kind == "name" ? NoteVocabularyKind::Name
                          : *kind == "term" ? NoteVocabularyKind::Term
                                            : NoteVocabularyKind::Ordinary;
      }
    }
  }
  if (!seen_original) return std::unexpected(core::missing_field("original"));
  if (!seen_corrected) return std::unexpected(core::missing_field("corrected"));
  if (!seen_reason) return std::unexpected(core::missing_field("reason"));
  return note;
}

// Wraps the parser's message in a storage error, so that a loader reports unreadable and malformed
// files through one error type.
StorageResult<std::vector<CorrectionNote>> parse_stored(const std::string& text) {
  auto notes = parse_correction_notes(text);
  if (!notes) return std::unexpected(SessionStorageError::json(notes.error().message));
  return std::move(*notes);
}

bool user_original_matches(const std::vector<CorrectionNote>& user, std::string_view text) {
  for (const auto& note : user) {
    if (core::equal_ignoring_case(note.original, text)) return true;
  }
  return false;
}

}  // namespace

CorrectionNote new_user_spelling_note(std::string original, std::string corrected) {
  return CorrectionNote{std::move(original), std::move(corrected), std::string(kUserSpellingReason), std::nullopt,
                        std::nullopt};
}

core::Json correction_notes_to_json(const std::vector<CorrectionNote>& notes) { return core::to_json_value(notes); }

storage::StorageResult<std::string> serialize_correction_notes(const std::vector<CorrectionNote>& notes) {
  auto text = core::to_json_file_text(correction_notes_to_json(notes));
  if (!text) return std::unexpected(storage::SessionStorageError::json(std::move(text.error().message)));
  return std::move(*text);
}

// The order of the notes counts: the same notes in another order give another digest.
std::string correction_notes_digest(const std::vector<CorrectionNote>& notes) {
  return core::sha256_hex(correction_notes_to_json(notes).dump());
}

core::Result<std::vector<CorrectionNote>> parse_correction_notes(std::string_view text) {
  auto value = QV_TRY(core::parse_json_unique_keys(text));
  if (!value.is_array()) return std::unexpected(core::invalid_type(value, "a sequence"));
  std::vector<CorrectionNote> notes;
  for (const auto& element : value) notes.push_back(QV_TRY(note_from_json(element)));
  return notes;
}

std::filesystem::path correction_notes_path(const storage::StorageRoot& root, std::string_view session_id) {
  return storage::session_dir_path(root, session_id) / "data" / "correction_notes.json";
}

std::filesystem::path user_correction_notes_path(const storage::StorageRoot& root, std::string_view session_id) {
  return storage::session_dir_path(root, session_id) / "data" / "user_correction_notes.json";
}

StorageResult<std::vector<CorrectionNote>> load_correction_notes(const storage::StorageRoot& root,
                                                                 std::string_view session_id) {
  auto path = correction_notes_path(root, session_id);
  struct stat status{};
  // Any failure of stat gives an empty list, not just a missing file. Once stat succeeds, a failed
  // read is an error.
  if (::stat(path.c_str(), &status) != 0) return std::vector<CorrectionNote>{};
  auto text = storage::read_utf8_file(path);
  if (!text) return std::unexpected(text.error());
  return parse_stored(*text);
}

StorageResult<std::vector<CorrectionNote>> load_user_correction_notes(const storage::StorageRoot& root,
                                                                      std::string_view session_id) {
  auto text = storage::read_utf8_file(user_correction_notes_path(root, session_id));
  if (!text) {
    if (text.error().is_not_found()) return std::vector<CorrectionNote>{};
    return std::unexpected(text.error());
  }
  return parse_stored(*text);
}

// The user's notes are copied unchanged and in order, and each model note then adds at most one
// note. Spellings are compared without regard to case throughout, except in the test for a user
// note that maps a word to itself.
std::vector<CorrectionNote> merge_correction_notes(const std::vector<CorrectionNote>& model,
                                                   const std::vector<CorrectionNote>& user) {
  std::vector<CorrectionNote> merged(user.begin(), user.end());
  for (const auto& m : model) {
    // If several user notes share this original, the first one decides.
    const CorrectionNote* u = nullptr;
    for (const auto& candidate : user) {
      if (core::equal_ignoring_case(candidate.original, m.original)) {
        u = &candidate;
        break;
      }
    }
    if (u) {
      // A user note from a word to itself means the word stays. With the user's "Ana" to "Ana",
      // the model's "Ana" to "Anna" is dropped.
      if (u->original == u->corrected) continue;
      // Nothing needs redirecting when the model chose the user's spelling, or merely changed the
      // case of the original.
      if (core::equal_ignoring_case(m.corrected, u->corrected) || core::equal_ignoring_case(m.corrected, u->original)) {
        continue;
      }
      // A user note that starts from the model's spelling already decides what becomes of it.
      // Otherwise, with the user's "Jon" to "John" and the model's "Jon" to "Joan", the note added
      // is "Joan" to "John".
      if (user_original_matches(user, m.corrected)) continue;
      // The model's spelling is redirected to the user's.
      merged.push_back(new_user_spelling_note(m.corrected, u->corrected));
      continue;
    }
    // A model note that starts from a spelling the user chose would change it again: after the
    // user's "Jon" to "John", the model's "John" to "Johan" is dropped.
    bool undoes_user = false;
    for (const auto& candidate : user) {
      if (core::equal_ignoring_case(candidate.corrected, m.original)) {
        undoes_user = true;
        break;
      }
    }
    if (undoes_user) continue;
    // Chains are resolved here because the text replacement does not scan its own output again.
    // The model's "Jhn" to "Jon" with the user's "Jon" to "John" becomes "Jhn" to "John", and the
    // model's reason and other members stay.
    CorrectionNote copy = m;
    for (const auto& w : user) {
      if (core::equal_ignoring_case(w.original, m.corrected)) {
        copy.corrected = w.corrected;
        break;
      }
    }
    merged.push_back(std::move(copy));
  }
  return merged;
}

std::vector<CorrectionNote> merge_user_confirmed_correction_notes(const std::vector<CorrectionNote>& model,
                                                                  const std::vector<CorrectionNote>& user) {
  std::vector<CorrectionNote> kept;
  // The user's own notes pass, since each matches its own corrected spelling. With the user's
  // "Jon" to "John", a model note "Jhn" to "John" is kept and "teh" to "the" is dropped.
  for (auto& note : merge_correction_notes(model, user)) {
    for (const auto& u : user) {
      if (core::equal_ignoring_case(note.corrected, u.corrected)) {
        kept.push_back(std::move(note));
        // The note has been moved from, so the loop must end here and not compare it again.
        break;
      }
    }
  }
  return kept;
}

StorageResult<std::vector<CorrectionNote>> load_merged_correction_notes(const storage::StorageRoot& root,
                                                                        std::string_view session_id) {
  // The model's file is read first, so its error is the one returned when both reads fail.
  auto model = load_correction_notes(root, session_id);
  if (!model) return std::unexpected(model.error());
  auto user = load_user_correction_notes(root, session_id);
  if (!user) return std::unexpected(user.error());
  return merge_correction_notes(*model, *user);
}

StorageResult<std::vector<CorrectionNote>> load_session_correction_notes(const storage::StorageRoot& root,
                                                                         std::string_view session_id) {
  auto user = load_user_correction_notes(root, session_id);
  if (!user) return std::unexpected(user.error());
  // Without user notes no corrected spelling could pass the filter, so the result is empty anyway,
  // and a damaged model file cannot make the call fail.
  if (user->empty()) return std::vector<CorrectionNote>{};
  auto model = load_correction_notes(root, session_id);
  if (!model) return std::unexpected(model.error());
  return merge_user_confirmed_correction_notes(*model, *user);
}

}  // namespace quorvil::vocabulary
