// Reading the evidence a whole-meeting transcription attempt records: the archive clock's
// evidence ("clock"), the attempt's outcome ("state") with the word timing it carries, and the
// identities of the capture run and of the archived audio. The readers refuse anything the
// writer would not have written in one of the record's accepted forms, with the reader's
// message; nothing partial is ever kept.
//
// Accepted forms: a record is an object with exactly its own keys (each once) or an array of
// its values in key order. A tagged record carries its kind in "kind" (anywhere in the object,
// once) or as the first element of an array; "pending" and "no_audio" ignore any other key.
// A reason is a bare name, an object {name: null | {}}, or the name's position in the list.
#pragma once

#include <string_view>

#include "core/error.h"
#include "core/json_tree.h"
#include "storage/batch_attempt_record.h"

namespace quorvil::observation {

core::Result<std::string> read_unavailable_reason(const core::JsonNode& node);
core::Result<storage::RecordedCapture> read_buffered_capture_identity(const core::JsonNode& node);
core::Result<storage::ArchiveIdentity> read_archive_identity(const core::JsonNode& node);
core::Result<storage::WordInterval> read_word_interval(const core::JsonNode& node);
// The kind may also be given as its position (0 available, 1 unavailable).
core::Result<storage::WordTiming> read_word_timing(const core::JsonNode& node);
// The kind must be a string.
core::Result<storage::ArchiveEvidence> read_archive_evidence(const core::JsonNode& node);
core::Result<storage::AttemptState> read_attempt_state(const core::JsonNode& node);

// The same from JSON text (one value, nothing but white space around it).
core::Result<storage::ArchiveIdentity> read_archive_identity_text(std::string_view text);
core::Result<storage::ArchiveEvidence> read_archive_evidence_text(std::string_view text);
core::Result<storage::AttemptState> read_attempt_state_text(std::string_view text);

}  // namespace quorvil::observation
