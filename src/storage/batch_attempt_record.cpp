/*
 * Builds the JSON of an attempt record and of the meeting's pointer and writes both to disk
 * durably. The JsonWrite specialisations shape the tagged parts when to_json_value reaches them.
 * Word timing also has a second, hand-built form whose exact bytes matter for hashing, so a change
 * to its members has to be made in both places.
 */
#include "storage/batch_attempt_record.h"

#include <fmt/format.h>

#include "core/json_file_text.h"
#include "core/json_string_bytes.h"
#include "core/text.h"
#include "storage/capture_recovery.h"
#include "storage/file_replace.h"

namespace quorvil::storage {
namespace {

// Shared by the clock evidence and the word timing, so their unavailable forms have the same
// shape.
core::Json unavailable_json(const std::string& reason) { return core::Json{{"kind", "unavailable"}, {"reason", reason}}; }

// Turns a capture error into a plain status that names the path, preferring the error's detail and
// falling back to its message when the detail is empty.
core::Status durable_write_status(const std::filesystem::path& path, const CaptureResult<void>& written) {
  if (written) return core::ok();
  const std::string detail = written.error().detail();
  return core::fail(fmt::format("Could not write {}: {}", path.string(), detail.empty() ? written.error().message() : detail));
}

}  // namespace

core::Json batch_attempt_record_to_json(const BatchAttemptRecord& record) { return core::to_json_value(record); }

std::filesystem::path batch_attempt_record_path(const std::filesystem::path& data_dir, std::string_view attempt_id) {
  return data_dir / "batch-attempts" / (std::string(attempt_id) + ".json");
}

core::Status write_batch_attempt_record(const std::filesystem::path& data_dir, const BatchAttemptRecord& record) {
  const auto path = batch_attempt_record_path(data_dir, record.id);
  // The text is made before the disk is touched, so a record that cannot be turned into text
  // creates no folder and leaves an existing file alone.
  auto text = core::to_json_file_text(batch_attempt_record_to_json(record));
  if (!text) return core::fail(fmt::format("Could not write {}: {}", path.string(), text.error().message));
  // A failure here is reported with the folder's path, not the file's.
  if (auto ready = ensure_real_directory(path.parent_path()); !ready) return durable_write_status(path.parent_path(), ready);
  return durable_write_status(path, write_file_durable(path, *text));
}

// Does not create the meeting folder, unlike the record writer, which prepares its own.
core::Status write_batch_attempt_pointer(const std::filesystem::path& session_dir, const BatchAttemptPointer& pointer) {
  const auto path = batch_attempt_pointer_path(session_dir);
  auto text = core::to_json_file_text(core::to_json_value(pointer));
  if (!text) return core::fail(fmt::format("Could not write {}: {}", path.string(), text.error().message));
  return durable_write_status(path, write_file_durable(path, *text));
}

}  // namespace quorvil::storage

namespace quorvil::core {

Json JsonWrite<storage::ArchiveEvidence>::write(const storage::ArchiveEvidence& evidence) {
  // A present capture wins and the reason is ignored. A default-constructed evidence has no
  // capture and is written as unavailable with "missing_clock".
  if (evidence.capture) return Json{{"kind", "captured_uncalibrated"}, {"capture", to_json_value(*evidence.capture)}};
  return storage::unavailable_json(evidence.reason);
}

Json JsonWrite<storage::WordTiming>::write(const storage::WordTiming& timing) {
  if (!timing.available) return storage::unavailable_json(timing.reason);
  return Json{{"kind", "available"}, {"unit", timing.unit}, {"words", to_json_value(timing.words)}};
}

Json JsonWrite<storage::AttemptState>::write(const storage::AttemptState& state) {
  using Kind = storage::AttemptState::Kind;
  // Members of other kinds are left out: a failed attempt writes its chunk count but not its
  // word_timing, even if that was filled.
  switch (state.kind) {
    case Kind::Pending: return Json{{"kind", "pending"}};
    case Kind::NoAudio: return Json{{"kind", "no_audio"}};
    case Kind::Succeeded: return Json{{"kind", "succeeded"}, {"word_timing", to_json_value(state.word_timing)}};
    case Kind::Failed: return Json{{"kind", "failed"}, {"failed_chunks", state.failed_chunks}};
  }
  // Reached only if `kind` holds a value outside the four enumerators.
  return Json{{"kind", "pending"}};
}

}  // namespace quorvil::core

namespace quorvil::storage {

// Appends the text piece by piece so that key order and spacing are fixed here; altering either
// gives a different hash for the same words. An available timing without words ends in "words":[].
std::optional<std::string> word_timing_json(const WordTiming& timing) {
  std::string out;
  out.reserve(128);
  if (!timing.available) {
    if (!core::is_valid_utf8(timing.reason)) return std::nullopt;
    out += R"({"kind":"unavailable","reason":)";
    core::append_json_string(out, timing.reason);
    out += '}';
    return out;
  }
  if (!core::is_valid_utf8(timing.unit)) return std::nullopt;
  out += R"({"kind":"available","unit":)";
  core::append_json_string(out, timing.unit);
  out += R"(,"words":[)";
  for (std::size_t i = 0; i < timing.words.size(); ++i) {
    const auto& word = timing.words[i];
    // Texts are checked before they are appended, and one bad text in any word discards the whole
    // output, so a caller never gets a partial list.
    if (!core::is_valid_utf8(word.identity.attempt_id) || !core::is_valid_utf8(word.identity.provider_speaker_id) ||
        !core::is_valid_utf8(word.text)) {
      return std::nullopt;
    }
    // The comma goes before every word but the first, so none trails: two words give {...},{...}.
    if (i) out += ',';
    out += R"({"ordinal":)";
    out += std::to_string(word.ordinal);
    out += R"(,"identity":{"attemptId":)";
    core::append_json_string(out, word.identity.attempt_id);
    out += R"(,"providerSpeakerId":)";
    core::append_json_string(out, word.identity.provider_speaker_id);
    out += R"(},"text":)";
    core::append_json_string(out, word.text);
    out += R"(,"start":)";
    // Times go out as plain whole numbers: a start of half a second is 500000.
    out += std::to_string(word.start);
    out += R"(,"end":)";
    out += std::to_string(word.end);
    out += '}';
  }
  out += "]}";
  return out;
}

}  // namespace quorvil::storage
