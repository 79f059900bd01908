// Writing the speaker assignments of "data/speaker_names.json" byte for byte: keys in their
// declared order, a tag first, strings with only the quotation mark, the backslash and the
// control characters escaped (every other byte as it is, invalid UTF-8 as U+FFFD), integers
// in plain decimal. The compact form has no white space; the indented form puts each member
// and element on a line of its own, two spaces deeper per level, with an empty array or
// object as "[]" or "{}".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/speaker_assignments.h"

namespace quorvil::storage {

enum class JsonLayout { Compact, Indented };

// Appends JSON tokens to a buffer in one layout; the caller keeps the nesting balanced.
class JsonTokenWriter {
 public:
  JsonTokenWriter(std::string& out, JsonLayout layout) : m_out(out), m_indented(layout == JsonLayout::Indented) {}

  void open_object() { open('{'); }
  void close_object() { close('}'); }
  void open_array() { open('['); }
  void close_array() { close(']'); }
  // Starts the next member of the open object.
  void key(std::string_view name);
  // Starts the next element of the open array.
  void element() { next(); }

  void string(std::string_view text);
  void optional_string(const std::optional<std::string>& text);
  void unsigned_integer(std::uint64_t value) { m_out += std::to_string(value); }
  void boolean(bool value) { m_out += value ? "true" : "false"; }
  void null() { m_out += "null"; }
  void signed_integer(std::int64_t value) { m_out += std::to_string(value); }

 private:
  void open(char bracket);
  void close(char bracket);
  void next();
  void line_break();

  std::string& m_out;
  bool m_indented;
  std::vector<std::size_t> m_counts;  // members or elements so far, per open level
};

void write_speaker_identity(JsonTokenWriter& writer, const SpeakerIdentity& identity);
void write_speaker_assignment(JsonTokenWriter& writer, const SpeakerAssignment& assignment);
// The binding's eleven keys in declared order, the account id signed.
void write_evidence_binding(JsonTokenWriter& writer, const EvidenceBinding& binding);

// {"attemptId":…,"providerSpeakerId":…} with no white space: the bytes digests of an identity
// are taken over.
std::string serialize_speaker_identity(const SpeakerIdentity& identity);

}  // namespace quorvil::storage
