/*
 * Converts memory records to and from JSON, with one table per enumeration serving both
 * directions. Reading goes through Fields, which lays an object or an array out by position, so
 * the record readers pick fields by index and a wrong shape throws RecordFormError from whatever
 * depth. Writing gives records as objects, so the array form is for reading alone.
 */
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "memory/memory_entry.h"

namespace quorvil::memory {
namespace {

using core::Json;

template <class E, std::size_t N>
using Spellings = std::array<std::pair<E, std::string_view>, N>;

constexpr Spellings<MemoryEntryKind, 2> kKinds{{{MemoryEntryKind::Name, "name"}, {MemoryEntryKind::Term, "term"}}};
constexpr Spellings<MemorySource, 5> kSources{{{MemorySource::Manual, "manual"},
                                               {MemorySource::Correction, "correction"},
                                               {MemorySource::Speaker, "speaker"},
                                               {MemorySource::UserEdit, "user_edit"},
                                               {MemorySource::Terminology, "terminology"}}};
// "correction" and "speaker" are in this table and in kSources too, so the field being read
// decides which table applies.
constexpr Spellings<MeetingSection, 5> kSections{{{MeetingSection::Correction, "correction"},
                                                  {MeetingSection::Speaker, "speaker"},
                                                  {MeetingSection::Transcript, "transcript"},
                                                  {MeetingSection::Summary, "summary"},
                                                  {MeetingSection::Todo, "todo"}}};
constexpr Spellings<MemoryActor, 2> kActors{{{MemoryActor::User, "user"}, {MemoryActor::Quorvil, "quorvil"}}};

template <class E, std::size_t N>
std::string_view spelling_of(const Spellings<E, N>& table, E value) {
  for (const auto& [v, s] : table)
    if (v == value) return s;
  // Reached only by a value outside the table, which is then written as an empty string. A new
  // enumerator needs its row in the table, or its records cannot be read back.
  return {};
}

// Declared noreturn so that value-returning functions may end in a call to it.
[[noreturn]] void fail(std::string_view what) { throw RecordFormError(std::string(what)); }

// The spelling itself, or an object whose one key is the spelling with the value null.
template <class E, std::size_t N>
E enum_from(const Spellings<E, N>& table, const Json& value, std::string_view what) {
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    // {"term": null} reads as "term"; an object with a second key or a value other than null is
    // refused.
    text = value.begin().key();
  } else {
    fail(what);
  }
  // Compared byte for byte: "Name" is not "name" and throws.
  for (const auto& [v, s] : table)
    if (s == text) return v;
  fail(what);
}

// A record's fields by key, from an object or from an array in declaration order.
class Fields {
 public:
  // Holds pointers into `value` and no copies, so the JSON has to outlive this object. There is
  // one slot per key, null when the field is absent, which keeps index i at the same key in both
  // forms.
  Fields(const Json& value, std::initializer_list<std::string_view> keys, std::string_view what) : m_what(what) {
    if (value.is_object()) {
      for (std::string_view key : keys) {
        auto it = value.find(std::string(key));
        m_values.push_back(it == value.end() ? nullptr : &*it);
      }
    } else if (value.is_array()) {
      // A longer array is refused, a shorter one leaves its last fields absent: ["Ada", "name",
      // "manual"] read as an entry has no provenance.
      if (value.size() > keys.size()) fail(what);
      for (std::size_t i = 0; i < keys.size(); ++i) m_values.push_back(i < value.size() ? &value[i] : nullptr);
    } else {
      fail(what);
    }
  }
  // Tells absent from null, which `optional` does not: a field given as null comes back as a
  // pointer to that null.
  const Json* get(std::size_t i) const { return m_values[i]; }
  const Json& required(std::size_t i) const {
    // Refuses an absent field but lets a null through; the type check that follows then fails it,
    // as string_of does for {"term": null}.
    if (!m_values[i]) fail(m_what);
    return *m_values[i];
  }
  // Absent and null are none.
  const Json* optional(std::size_t i) const { return m_values[i] && !m_values[i]->is_null() ? m_values[i] : nullptr; }
  std::string text(std::size_t i) const { return string_of(required(i)); }
  std::optional<std::string> optional_text(std::size_t i) const {
    // A present value that is neither null nor a string throws; it is not read as none.
    const Json* v = optional(i);
    return v ? std::optional(string_of(*v)) : std::nullopt;
  }
  std::string string_of(const Json& v) const {
    if (!v.is_string()) fail(m_what);
    return v.get<std::string>();
  }

 private:
  std::vector<const Json*> m_values;
  std::string_view m_what;
};

// Takes the array form by rewriting it as the object form and calling itself once, so the reading
// of the fields stands in one place.
OriginLocation location_from_json(const Json& value) {
  constexpr std::string_view what = "invalid origin location";
  if (value.is_array()) {
    if (value.empty() || !value[0].is_string()) fail(what);
    const std::string kind = value[0].get<std::string>();
    Json rest = Json::array();
    for (std::size_t i = 1; i < value.size(); ++i) rest.push_back(value[i]);
    Json object = Json::object();
    object["kind"] = kind;
    const std::array<std::string_view, 3> meeting_keys{"session_id", "section", "item_id"};
    if (kind == "meeting") {
      if (rest.size() > 3) fail(what);
      for (std::size_t i = 0; i < rest.size(); ++i) object[std::string(meeting_keys[i])] = rest[i];
    } else if (kind == "legacy") {
      if (rest.size() > 1) fail(what);
      if (!rest.empty()) object["source"] = rest[0];
    }
    // An unknown kind has come through unchecked and is refused by the object branch.
    return location_from_json(object);
  }
  if (!value.is_object()) fail(what);
  auto kind_it = value.find("kind");
  if (kind_it == value.end() || !kind_it->is_string()) fail(what);
  const std::string kind = kind_it->get<std::string>();
  if (kind == "memory") return MemoryLocation{};
  if (kind == "memory_file") return MemoryFileLocation{};
  if (kind == "meeting") {
    // `kind` is not listed here; Fields skips keys it was not asked for.
    Fields f(value, {"session_id", "section", "item_id"}, what);
    return MeetingLocation{f.text(0), enum_from(kSections, f.required(1), what), f.optional_text(2)};
  }
  if (kind == "legacy") {
    Fields f(value, {"source"}, what);
    return LegacyLocation{enum_from(kSources, f.required(0), what)};
  }
  fail(what);
}

}  // namespace

std::string_view memory_source_spelling(MemorySource source) { return spelling_of(kSources, source); }

Json to_json(MemoryEntryKind kind) { return std::string(spelling_of(kKinds, kind)); }
Json to_json(MemorySource source) { return std::string(spelling_of(kSources, source)); }
Json to_json(MeetingSection section) { return std::string(spelling_of(kSections, section)); }
Json to_json(MemoryActor actor) { return std::string(spelling_of(kActors, actor)); }

Json to_json(const OriginLocation& location) {
  Json out = Json::object();
  if (std::holds_alternative<MemoryLocation>(location)) {
    out["kind"] = "memory";
  } else if (std::holds_alternative<MemoryFileLocation>(location)) {
    out["kind"] = "memory_file";
  } else if (const auto* meeting = std::get_if<MeetingLocation>(&location)) {
    out["kind"] = "meeting";
    out["session_id"] = meeting->session_id;
    out["section"] = to_json(meeting->section);
    out["item_id"] = meeting->item_id ? Json(*meeting->item_id) : Json(nullptr);
  } else {
    out["kind"] = "legacy";
    // The last alternative left: std::get would throw std::bad_variant_access if the variant
    // gained another kind without a branch above.
    out["source"] = to_json(std::get<LegacyLocation>(location).source);
  }
  return out;
}

Json to_json(const MemoryOrigin& origin) {
  Json out = Json::object();
  out["actor"] = to_json(origin.actor);
  out["location"] = to_json(origin.location);
  out["recorded_at"] = origin.recorded_at ? Json(*origin.recorded_at) : Json(nullptr);
  // Left out when there is none, unlike recorded_at, which is then written as null; both read back
  // as none.
  if (origin.meeting_title) out["meeting_title"] = *origin.meeting_title;
  return out;
}

Json to_json(const MemoryProvenance& provenance) {
  Json out = Json::object();
  out["added"] = to_json(provenance.added);
  out["last_edited"] = provenance.last_edited ? to_json(*provenance.last_edited) : Json(nullptr);
  if (provenance.example_context) out["example_context"] = *provenance.example_context;
  if (provenance.meaning) out["meaning"] = *provenance.meaning;
  // An empty list is omitted rather than written as null, which the reader refuses.
  if (!provenance.aliases.empty()) {
    Json aliases = Json::array();
    for (const auto& alias : provenance.aliases) {
      Json item = Json::object();
      item["term"] = alias.term;
      item["quote"] = alias.quote;
      aliases.push_back(std::move(item));
    }
    out["aliases"] = std::move(aliases);
  }
  return out;
}

Json to_json(const MemoryEntry& entry) {
  Json out = Json::object();
  out["term"] = entry.term;
  out["kind"] = to_json(entry.kind);
  out["source"] = to_json(entry.source);
  if (entry.provenance) out["provenance"] = to_json(*entry.provenance);
  return out;
}

MemoryEntryKind entry_kind_from_json(const Json& value) { return enum_from(kKinds, value, "invalid entry kind"); }
MemorySource memory_source_from_json(const Json& value) { return enum_from(kSources, value, "invalid memory source"); }

MemoryOrigin memory_origin_from_json(const Json& value) {
  constexpr std::string_view what = "invalid memory origin";
  Fields f(value, {"actor", "location", "recorded_at", "meeting_title"}, what);
  MemoryOrigin origin;
  origin.actor = enum_from(kActors, f.required(0), what);
  origin.location = location_from_json(f.required(1));
  if (const Json* at = f.optional(2)) {
    // A number such as 1.0 is a floating-point value to the parser and is refused.
    if (!at->is_number_integer()) fail(what);
    // Without this test 9223372036854775808, one above the largest signed value, would turn
    // negative in the conversion.
    if (at->is_number_unsigned() && at->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) fail(what);
    origin.recorded_at = at->get<std::int64_t>();
  }
  origin.meeting_title = f.optional_text(3);
  return origin;
}

MemoryProvenance memory_provenance_from_json(const Json& value) {
  constexpr std::string_view what = "invalid memory provenance";
  Fields f(value, {"added", "last_edited", "example_context", "meaning", "aliases"}, what);
  MemoryProvenance provenance;
  provenance.added = memory_origin_from_json(f.required(0));
  if (const Json* edited = f.optional(1)) provenance.last_edited = memory_origin_from_json(*edited);
  provenance.example_context = f.optional_text(2);
  provenance.meaning = f.optional_text(3);
  // `get` and not `optional`: absent aliases leave the list empty, but an explicit null fails as
  // not being an array.
  if (const Json* aliases = f.get(4)) {
    if (!aliases->is_array()) fail(what);
    for (const Json& alias : *aliases) {
      Fields a(alias, {"term", "quote"}, "invalid memory alias");
      provenance.aliases.push_back({a.text(0), a.text(1)});
    }
  }
  return provenance;
}

MemoryEntry memory_entry_from_json(const Json& value) {
  constexpr std::string_view what = "invalid memory entry";
  Fields f(value, {"term", "kind", "source", "provenance"}, what);
  MemoryEntry entry;
  entry.term = f.text(0);
  entry.kind = entry_kind_from_json(f.required(1));
  entry.source = memory_source_from_json(f.required(2));
  // An absent provenance and a null one both leave the entry without; one that is present but
  // malformed fails the whole entry.
  if (const Json* provenance = f.optional(3)) entry.provenance = memory_provenance_from_json(*provenance);
  return entry;
}

}  // namespace quorvil::memory
