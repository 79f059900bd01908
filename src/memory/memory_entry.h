// One remembered name or term of the vocabulary memory, with where it came from, and the one
// JSON form these records have in every file and message that carries them (snake_case keys).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.h"
#include "memory/memory_origin.h"

namespace quorvil::memory {

enum class MemoryEntryKind { Name, Term };

struct MemoryAlias {
  std::string term;
  std::string quote;
  bool operator==(const MemoryAlias&) const = default;
};

struct MemoryProvenance {
  MemoryOrigin added;
  std::optional<MemoryOrigin> last_edited;
  std::optional<std::string> example_context;
  std::optional<std::string> meaning;
  std::vector<MemoryAlias> aliases;
  bool operator==(const MemoryProvenance&) const = default;
};

struct MemoryEntry {
  std::string term;
  MemoryEntryKind kind = MemoryEntryKind::Term;
  MemorySource source = MemorySource::Manual;
  std::optional<MemoryProvenance> provenance;
  bool operator==(const MemoryEntry&) const = default;
};

// A record that does not have its JSON form; the enclosing document's reader turns it into
// its own failure.
class RecordFormError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

core::Json to_json(MemoryEntryKind kind);
core::Json to_json(MemorySource source);
core::Json to_json(MeetingSection section);
core::Json to_json(MemoryActor actor);
core::Json to_json(const OriginLocation& location);
core::Json to_json(const MemoryOrigin& origin);
core::Json to_json(const MemoryProvenance& provenance);
core::Json to_json(const MemoryEntry& entry);

// Objects (keys in any order, unknown keys skipped) or arrays of the field values in
// declaration order; enumerations from their exact spelling or {"spelling": null}. Throw
// RecordFormError. Duplicate keys are refused by the document parser before these run.
MemoryEntryKind entry_kind_from_json(const core::Json& value);
MemorySource memory_source_from_json(const core::Json& value);
MemoryOrigin memory_origin_from_json(const core::Json& value);
MemoryProvenance memory_provenance_from_json(const core::Json& value);
MemoryEntry memory_entry_from_json(const core::Json& value);

std::string_view memory_source_spelling(MemorySource source);

}  // namespace quorvil::memory
