/*
 * Reads, writes and checks the stored selection of scored terms. load_vocabulary_selection ties
 * the parts together: it reads the file up to a limit, parses it, marks the terms that came from
 * memory and compares the stored evidence with a fresh fingerprint of the transcript and notes.
 * Inside the parser a wrong value throws, and parse_vocabulary_selection turns that into one fixed
 * message. A missing or outdated file is an empty result, while a damaged one is an error.
 */
#include "memory/vocabulary_selection.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/json_strict.h"
#include "core/sha256.h"
#include "core/unicode_case.h"

namespace quorvil::memory {
namespace {

using core::Json;

constexpr std::size_t kNestingLimit = 128;
constexpr std::array<std::string_view, 5> kRoles{"specific_entity", "person", "generic_concept", "contextual_value",
                                                  "uncertain"};
constexpr std::array<std::string_view, 2> kExemptions{"existing_memory", "verified_speaker"};
constexpr std::array<std::string_view, 4> kRejections{"unsupported_quote", "unsupported_term", "insufficient_passages",
                                                       "ineligible_role"};

[[noreturn]] void invalid_selection() { throw RecordFormError("invalid vocabulary selection"); }

// Deeper than the limit, counting brackets outside strings.
bool too_deep(std::string_view text) {
  // Unsigned, hence the test before it is lowered: a stray closing bracket leaves it at zero.
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so the quote in \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kNestingLimit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// Absent and null are the same here, both nullptr, which matches scored_term_json writing null for
// what is not set. The pointer leads into object and lives no longer than it.
const Json* member(const Json& object, std::string_view key) {
  auto it = object.find(std::string(key));
  return it == object.end() || it->is_null() ? nullptr : &*it;
}
// A null value counts as present and comes back; text or flag then refuses it.
const Json& required(const Json& object, std::string_view key) {
  auto it = object.find(std::string(key));
  if (it == object.end()) invalid_selection();
  return *it;
}
std::string text(const Json& value) {
  if (!value.is_string()) invalid_selection();
  return value.get<std::string>();
}
bool flag(const Json& value) {
  if (!value.is_boolean()) invalid_selection();
  return value.get<bool>();
}
// nullptr gives no value, but a string outside names throws, so a misspelt role spoils the whole
// selection instead of being dropped.
template <std::size_t N>
std::optional<std::string> one_of(const Json* value, const std::array<std::string_view, N>& names) {
  if (!value) return std::nullopt;
  std::string spelled = text(*value);
  for (auto name : names)
    if (name == spelled) return spelled;
  invalid_selection();
}

ScoredTerm scored_term_from(const Json& value) {
  if (!value.is_object()) invalid_selection();
  ScoredTerm term;
  term.original = text(required(value, "original"));
  term.term = text(required(value, "term"));
  term.kind = entry_kind_from_json(required(value, "kind"));
  term.source = memory_source_from_json(required(value, "source"));
  if (const Json* provenance = member(value, "provenance")) term.provenance = memory_provenance_from_json(*provenance);
  const Json& score = required(value, "score");
  // A number with a fraction part is refused even when it is whole, as in 80.0.
  if (!score.is_number_integer()) invalid_selection();
  // Kept in 64 bits until it has been compared: 4294967376 cut to 32 bits would read as 80.
  const auto n = score.get<std::int64_t>();
  if (n != 0 && n != 20 && n != 50 && n != 80 && n != 95) throw RecordFormError("Unsupported vocabulary score");
  term.score = static_cast<int>(n);
  term.role = one_of(member(value, "role"), kRoles);
  term.previously_saved = flag(required(value, "previously_saved"));
  if (const Json* used = member(value, "used_from_memory")) term.used_from_memory = flag(*used);
  if (const Json* passages = member(value, "transcript_passages")) {
    if (!passages->is_number_unsigned()) invalid_selection();
    term.transcript_passages = passages->get<std::uint64_t>();
  }
  term.frequency_exemption = one_of(member(value, "frequency_exemption"), kExemptions);
  term.rejection = one_of(member(value, "rejection"), kRejections);
  return term;
}

// Takes the object or the bare array [evidence, policy, terms]. The array must have exactly three
// values, whereas further keys in the object are passed over.
Selection selection_from(const Json& value) {
  const Json *evidence = nullptr, *policy = nullptr, *terms = nullptr;
  if (value.is_object()) {
    evidence = &required(value, "evidence");
    policy = &required(value, "policy");
    terms = &required(value, "terms");
  } else if (value.is_array() && value.size() == 3) {
    evidence = &value[0];
    policy = &value[1];
    terms = &value[2];
  } else {
    invalid_selection();
  }
  Selection selection{text(*evidence), text(*policy), {}};
  if (!terms->is_array()) invalid_selection();
  for (const auto& term : *terms) selection.terms.push_back(scored_term_from(term));
  return selection;
}

Json optional_json(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

Json scored_term_json(const ScoredTerm& term) {
  Json out = Json::object();
  out["original"] = term.original;
  out["term"] = term.term;
  out["kind"] = to_json(term.kind);
  out["source"] = to_json(term.source);
  out["provenance"] = term.provenance ? to_json(*term.provenance) : Json(nullptr);
  out["score"] = term.score;
  out["role"] = optional_json(term.role);
  out["previously_saved"] = term.previously_saved;
  out["used_from_memory"] = term.used_from_memory;
  out["transcript_passages"] = term.transcript_passages ? Json(*term.transcript_passages) : Json(nullptr);
  out["frequency_exemption"] = optional_json(term.frequency_exemption);
  out["rejection"] = optional_json(term.rejection);
  return out;
}

// The file's bytes (at most the limit plus one), none when missing, or the system's message.
core::Result<std::optional<std::string>> read_bounded(const std::filesystem::path& path) {
  core::UniqueFd fd = core::open_retrying(path, O_RDONLY | O_CLOEXEC);
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return core::fail(std::strerror(errno));
  }
  // The extra byte is how the caller tells a file of exactly 131,072 bytes, which is accepted,
  // from a longer one: got then reaches 131,073.
  std::string bytes(kSelectionFileLimit + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    // read may return less than asked or be interrupted by a signal; got keeps the place so that
    // the next round goes on from there.
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return core::fail(std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace

std::string selection_to_text(const Selection& selection) {
  Json out = Json::object();
  out["evidence"] = selection.evidence;
  out["policy"] = selection.policy;
  out["terms"] = Json::array();
  for (const auto& term : selection.terms) out["terms"].push_back(scored_term_json(term));
  return out.dump(2);
}

core::Result<Selection> parse_vocabulary_selection(std::string_view text) {
  // Runs before the parser, so deeply nested text is turned away before anything descends into it.
  if (too_deep(text)) return core::fail(std::string(kSelectionInvalid));
  auto value = core::parse_json_unique_keys(text);
  if (!value) return core::fail(std::string(kSelectionInvalid));
  try {
    return selection_from(*value);
  } catch (const std::exception&) {
    // The particular reason, such as an unsupported score, is dropped, and each failure reads the
    // same.
    return core::fail(std::string(kSelectionInvalid));
  }
}

// Nested arrays keep the borders between fields, so "ab" with "c" and "a" with "bc" hash
// differently. The order of lines and notes counts, and so does a speaker's display name. Changing
// the layout here changes the hash, and load_vocabulary_selection would then treat stored
// selections as outdated.
std::string transcript_evidence_fingerprint(const std::vector<storage::TranscriptLine>& lines,
                                            const std::vector<vocabulary::CorrectionNote>& notes) {
  Json texts = Json::array(), speakers = Json::array(), corrections = Json::array();
  for (const auto& line : lines) {
    Json identity = nullptr;
    if (line.speaker_identity) {
      identity = Json::object();
      identity["attemptId"] = line.speaker_identity->attempt_id;
      identity["providerSpeakerId"] = line.speaker_identity->provider_speaker_id;
    }
    texts.push_back(Json::array({line.id, line.timestamp, line.text, identity}));
    speakers.push_back(Json::array({line.id, line.speaker ? Json(*line.speaker) : Json(nullptr)}));
  }
  for (const auto& note : notes) {
    // The cases stay apart in the hash: no vocabulary mark is null, Name and Term have their own
    // words, and other kinds read "ordinary".
    Json kind = nullptr;
    if (note.vocabulary) {
      kind = *note.vocabulary == vocabulary::NoteVocabularyKind::Name   ? "name"
             : *note.vocabulary == vocabulary::NoteVocabularyKind::Term ? "term"
                                                                        : "ordinary";
    }
    corrections.push_back(Json::array({note.original, note.corrected, kind}));
  }
  return core::sha256_hex(Json::array({texts, speakers, corrections}).dump());
}

std::set<std::string> memory_spelling_set(const std::vector<vocabulary::SessionTerm>& terms) {
  std::set<std::string> out;
  for (const auto& term : terms) {
    // The spellings are compared before lower-casing: "Ada" and "ada" differ, pass this test and
    // leave the single entry "ada".
    if (!term.from_memory || term.original == term.term) continue;
    out.insert(core::to_lower_unicode(term.original));
    out.insert(core::to_lower_unicode(term.term));
  }
  return out;
}

core::Result<std::optional<Selection>> load_vocabulary_selection(const storage::StorageRoot& root,
                                                                 std::string_view session_id,
                                                                 const std::vector<storage::TranscriptLine>& lines) {
  auto base = storage::scoped_storage_root(root);
  if (!base) return core::fail(base.error().message());
  auto bytes = QV_TRY(read_bounded(*base / session_id / "data" / "vocabulary_selection.json"));
  if (!bytes) return std::optional<Selection>();
  // Tested before parsing, because the bytes stop just past the limit and a cut text would be
  // reported as invalid instead of too large.
  if (bytes->size() > kSelectionFileLimit) return core::fail(std::string(kSelectionTooLarge));
  Selection selection = QV_TRY(parse_vocabulary_selection(*bytes));

  auto session_terms = vocabulary::load_session_vocabulary(root, session_id);
  if (!session_terms) return core::fail(session_terms.error().message());
  const auto spellings = memory_spelling_set(*session_terms);
  // Sets the mark and never clears it, so a true from the file stays. Either spelling may match,
  // whatever its case.
  for (auto& term : selection.terms)
    if (spellings.contains(core::to_lower_unicode(term.term)) || spellings.contains(core::to_lower_unicode(term.original)))
      term.used_from_memory = true;

  auto notes = vocabulary::load_correction_notes(root, session_id);
  if (!notes) return core::fail(notes.error().message());
  // Outdated evidence is no error; the caller gets an empty result. lines must carry the same
  // speaker names as at scoring, or the hashes differ.
  if (selection.evidence != transcript_evidence_fingerprint(lines, *notes)) return std::optional<Selection>();
  return std::optional<Selection>(std::move(selection));
}

}  // namespace quorvil::memory
