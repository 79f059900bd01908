/*
 * Converts a meeting's speaker names between struct and JSON text and loads them from the
 * session's directory. Loading reads the file, checks its size, parses it, then checks the number
 * of assignments and the version. The serializers differ only in layout and apply none of these
 * limits.
 */
#include "storage/speaker_names.h"

#include "core/json_tree.h"
#include "storage/session_record.h"
#include "storage/speaker_assignment_reading.h"

namespace quorvil::storage {

core::Result<SpeakerNames> parse_speaker_names(std::string_view text) {
  return read_speaker_names(QV_TRY(core::parse_json_tree_with_positions(text)));
}

std::string serialize_speaker_names(const SpeakerNames& names, JsonLayout layout) {
  std::string out;
  JsonTokenWriter w(out, layout);
  w.open_object();
  w.key("schemaVersion");
  w.unsigned_integer(names.schema_version);
  w.key("revision");
  w.unsigned_integer(names.revision);
  w.key("assignments");
  w.open_array();
  for (const auto& assignment : names.assignments) {
    w.element();
    write_speaker_assignment(w, assignment);
  }
  w.close_array();
  w.close_object();
  return out;
}

std::string serialize_speaker_names(const SpeakerNames& names) { return serialize_speaker_names(names, JsonLayout::Compact); }

std::string serialize_speaker_names_pretty(const SpeakerNames& names) {
  return serialize_speaker_names(names, JsonLayout::Indented);
}

StorageResult<SpeakerNames> load_speaker_names(const StorageRoot& root,
                                                         std::string_view session_id) {
  auto scoped = storage::scoped_storage_root(root);
  if (!scoped) return std::unexpected(scoped.error());
  auto text = storage::read_utf8_file(*scoped / session_id / "data" / "speaker_names.json");
  if (!text) {
    // A missing file stands for a meeting without decisions and succeeds with the defaults,
    // version 1 and revision 0. Other read failures must stay errors, or existing names would look
    // empty.
    if (text.error().is_not_found()) return SpeakerNames{};
    return std::unexpected(text.error());
  }
  // Checked before parsing, so no tree is built for an oversized text; a text of exactly the limit
  // passes.
  if (text->size() > kSpeakerNamesMaxBytes) {
    return std::unexpected(SessionStorageError::invalid_path("Speaker names exceed the supported size"));
  }
  auto names = parse_speaker_names(*text);
  if (!names) return std::unexpected(SessionStorageError::json(names.error().message));
  if (names->assignments.size() > kSpeakerNamesMaxAssignments) {
    return std::unexpected(SessionStorageError::invalid_path("Too many speaker identities"));
  }
  // Runs on the parsed result, so a file the parser refuses reports a JSON error whatever its
  // version.
  if (names->schema_version != 1) {
    return std::unexpected(SessionStorageError::invalid_path("Unsupported speaker names version"));
  }
  return std::move(*names);
}

}  // namespace quorvil::storage
