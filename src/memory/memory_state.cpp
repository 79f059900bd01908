/*
 * Reads and writes the memory's state file as strict JSON. Text goes through StateBuilder, which
 * builds the value while watching nesting depth and repeated keys, and then through the *_from
 * readers, which throw at the first member of the wrong form; state_from_text turns each such
 * failure into ReadFailed. The *_json writers produce the object form with every key, while the
 * readers also accept records as arrays in member order. Access goes through a MemoryFiles, so the
 * same code works on the disk and on planned writes.
 */
#include "memory/memory_state.h"

#include <nlohmann/json.hpp>

#include "core/json_depth.h"
#include "memory/vocabulary_file.h"

namespace quorvil::memory {
namespace {

using core::Json;

// The readers below report a wrong form by throwing, which lets them return plain values. The
// exception must not leave this file's parsing: state_from_text catches it.
[[noreturn]] void fail() { throw RecordFormError("invalid memory state"); }

// Builds the value and notes, for every object given a key twice, the path of that object
// (keys, and "#<index>" for array members), so that only the maps may repeat a key. It stops
// the parse where arrays and objects nest past the bound of every reader.
class StateBuilder {
 public:
  explicit StateBuilder(Json& result) : m_builder(result) {}
  bool null() { return scalar() && m_builder.null(); }
  bool boolean(bool v) { return scalar() && m_builder.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return scalar() && m_builder.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar() && m_builder.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& t) { return scalar() && m_builder.number_float(v, t); }
  bool string(Json::string_t& v) { return scalar() && m_builder.string(v); }
  bool binary(Json::binary_t& v) { return scalar() && m_builder.binary(v); }
  bool start_object(std::size_t n) {
    // Returning false makes the parser stop at once, so deeply nested text is refused before the
    // value built from it grows any deeper.
    if (m_open.size() == core::kJsonMaxDepth) return false;
    enter();
    m_open.push_back({true, 0, {}, {}});
    return m_builder.start_object(n);
  }
  bool key(Json::string_t& k) {
    auto& top = m_open.back();
    // A repeat is noted, not refused, because whether it is allowed depends on where the object
    // sits, which is_map_path decides after the parse. In the value the last of the repeated
    // members wins.
    if (!top.keys.insert(k).second) m_duplicates.push_back(path());
    top.current = k;
    return m_builder.key(k);
  }
  bool end_object() {
    m_open.pop_back();
    return m_builder.end_object();
  }
  bool start_array(std::size_t n) {
    if (m_open.size() == core::kJsonMaxDepth) return false;
    enter();
    m_open.push_back({false, 0, {}, {}});
    return m_builder.start_array(n);
  }
  bool end_array() {
    m_open.pop_back();
    return m_builder.end_array();
  }
  bool parse_error(std::size_t p, const std::string& t, const nlohmann::detail::exception& e) {
    return m_builder.parse_error(p, t, e);
  }
  const std::vector<std::vector<std::string>>& duplicates() const { return m_duplicates; }

 private:
  struct Open {
    bool object;
    std::size_t index;
    std::string current;
    std::set<std::string> keys;
  };
  // The path of the innermost open container.
  std::vector<std::string> path() const {
    std::vector<std::string> out;
    // Stops before the innermost container, since its place is given by the keys and positions of
    // those around it. For a repeat inside {"undo": {"observed": {...}}} the path is "undo",
    // "observed"; for a repeat in the outermost object it is empty.
    for (std::size_t i = 0; i + 1 < m_open.size(); ++i) {
      const Open& open = m_open[i];
      if (open.object) {
        out.push_back(open.current);
        continue;
      }
      std::string step = "#";
      // enter() has already counted the member being read, so its position is one less: in the
      // third member of an array the index is 3 and the step is "#2".
      step += std::to_string(open.index - 1);
      out.push_back(std::move(step));
    }
    return out;
  }
  void enter() {
    // Has to run for each value, scalar or container, before a container is pushed, so that the
    // member is counted in the array around it. Missing one would shift all later positions in the
    // paths.
    if (!m_open.empty() && !m_open.back().object) ++m_open.back().index;
  }
  bool scalar() {
    enter();
    return true;
  }
  nlohmann::detail::json_sax_dom_parser<Json> m_builder;
  std::vector<Open> m_open;
  std::vector<std::vector<std::string>> m_duplicates;
};

// Tells whether the object at this path is a map with free keys, where a repeat is tolerated. Each
// map is listed by key and by its position in the array form: "observed" is the third member of
// the state, hence "#2", and "undo" and "pending" are "#6" and "#7". These numbers must follow the
// member lists in state_from, undo_from and pending_from.
bool is_map_path(const std::vector<std::string>& path) {
  const auto any = [](const std::string& s, std::initializer_list<std::string_view> names) {
    for (auto n : names)
      if (s == n) return true;
    return false;
  };
  if (path.size() == 1) return any(path[0], {"observed", "#2", "meeting_additions", "#3"});
  if (path.size() != 2) return false;
  if (any(path[0], {"undo", "#6"})) return any(path[1], {"observed", "#2"});
  if (any(path[0], {"pending", "#7"})) return any(path[1], {"observed", "#2", "meeting_additions", "#3"});
  return false;
}

// A record's members by key from an object, or by position from an array (at most `keys`).
std::vector<const Json*> members(const Json& value, std::initializer_list<std::string_view> keys) {
  std::vector<const Json*> out;
  if (value.is_object()) {
    for (auto key : keys) {
      auto it = value.find(std::string(key));
      // A missing key gives a null pointer, and keys outside the list are ignored.
      out.push_back(it == value.end() ? nullptr : &*it);
    }
  } else if (value.is_array() && value.size() <= keys.size()) {
    // A shorter array leaves its last members absent, while one longer than the list fails. The
    // pointers refer into `value`, which must outlive them.
    for (std::size_t i = 0; i < keys.size(); ++i) out.push_back(i < value.size() ? &value[i] : nullptr);
  } else {
    fail();
  }
  return out;
}

// Rejects an absent member only. A JSON null passes here and fails in the typed reader that
// follows.
const Json& need(const Json* v) {
  if (!v) fail();
  return *v;
}
std::string text_of(const Json& v) {
  if (!v.is_string()) fail();
  return v.get<std::string>();
}
// Absent and null both read as none; any other value that is not a string fails.
std::optional<std::string> optional_text(const Json* v) {
  return v && !v->is_null() ? std::optional(text_of(*v)) : std::nullopt;
}

// An absent map reads as empty, but a null or any other value that is not an object fails, unlike
// the optional records below, which take null as none.
ObservedEntries observed_from(const Json* v) {
  ObservedEntries out;
  if (!v) return out;
  if (!v->is_object()) fail();
  for (auto it = v->begin(); it != v->end(); ++it) out[it.key()] = memory_entry_from_json(it.value());
  return out;
}

std::map<std::string, std::uint64_t> counts_from(const Json* v) {
  std::map<std::string, std::uint64_t> out;
  if (!v) return out;
  if (!v->is_object()) fail();
  for (auto it = v->begin(); it != v->end(); ++it) {
    // Accepts whole numbers from 0 up, whether stored as signed or unsigned. Negative numbers and
    // fractions such as 3.0 fail instead of being converted.
    if (!it.value().is_number_unsigned() && !(it.value().is_number_integer() && it.value().get<std::int64_t>() >= 0))
      fail();
    out[it.key()] = it.value().get<std::uint64_t>();
  }
  return out;
}

EntryKeys keys_from(const Json* v) {
  EntryKeys out;
  if (!v) return out;
  if (!v->is_array()) fail();
  for (const auto& key : *v) out.insert(text_of(key));
  return out;
}

std::optional<AdditionNotice> notice_from(const Json* v) {
  if (!v || v->is_null()) return std::nullopt;
  auto m = members(*v, {"id", "terms", "sessionId"});
  AdditionNotice notice{text_of(need(m[0])), {}, optional_text(m[2])};
  if (!need(m[1]).is_array()) fail();
  for (const auto& term : *m[1]) notice.terms.push_back(text_of(term));
  return notice;
}

std::optional<Undo> undo_from(const Json* v) {
  if (!v || v->is_null()) return std::nullopt;
  auto m = members(*v, {"raw", "after", "observed", "suppressed", "suppress_on_undo"});
  // `suppress_on_undo` is the one key set here that may be missing, so an array of four members
  // still reads, with an empty set in its place.
  return Undo{optional_text(m[0]), text_of(need(m[1])), observed_from(&need(m[2])), keys_from(&need(m[3])),
              keys_from(m[4])};
}

std::optional<PendingWrite> pending_from(const Json* v) {
  if (!v || v->is_null()) return std::nullopt;
  auto m = members(*v, {"before", "after", "observed", "meeting_additions", "suppressed", "notice", "undo"});
  return PendingWrite{text_of(need(m[0])),     text_of(need(m[1])), observed_from(&need(m[2])), counts_from(m[3]),
                      keys_from(&need(m[4])), notice_from(m[5]),   undo_from(m[6])};
}

// The order of this list is the array form's format, so a new member can only go at the end
// without changing how such files read.
State state_from(const Json& value) {
  auto m = members(value, {"version", "enabled", "observed", "meeting_additions", "suppressed", "notice", "undo",
                           "pending"});
  State state;
  state.version = 0;
  if (m[0]) {
    // The range is checked before the narrowing: 4294967297 would otherwise turn into 1 and pass
    // the version check below.
    if (!m[0]->is_number_unsigned() || m[0]->get<std::uint64_t>() > UINT32_MAX) fail();
    state.version = static_cast<std::uint32_t>(m[0]->get<std::uint64_t>());
  }
  state.enabled = false;
  if (m[1]) {
    if (!m[1]->is_boolean()) fail();
    state.enabled = m[1]->get<bool>();
  }
  state.observed = observed_from(m[2]);
  state.meeting_additions = counts_from(m[3]);
  state.suppressed = keys_from(m[4]);
  state.notice = notice_from(m[5]);
  state.undo = undo_from(m[6]);
  state.pending = pending_from(m[7]);
  // A missing version was read as 0, so it is refused here together with every version but 1.
  if (state.version != 1) fail();
  return state;
}

Json observed_json(const ObservedEntries& observed) {
  Json out = Json::object();
  for (const auto& [key, entry] : observed) out[key] = to_json(entry);
  return out;
}
Json keys_json(const EntryKeys& keys) {
  Json out = Json::array();
  for (const auto& key : keys) out.push_back(key);
  return out;
}
Json counts_json(const std::map<std::string, std::uint64_t>& counts) {
  Json out = Json::object();
  for (const auto& [id, n] : counts) out[id] = n;
  return out;
}
Json notice_json(const std::optional<AdditionNotice>& notice) {
  if (!notice) return nullptr;
  Json out = Json::object();
  out["id"] = notice->id;
  out["terms"] = notice->terms;
  out["sessionId"] = notice->session_id ? Json(*notice->session_id) : Json(nullptr);
  return out;
}
Json optional_undo_json(const std::optional<Undo>& undo) { return undo ? undo_to_json(*undo) : Json(nullptr); }

Json pending_json(const std::optional<PendingWrite>& pending) {
  if (!pending) return nullptr;
  Json out = Json::object();
  out["before"] = pending->before;
  out["after"] = pending->after;
  out["observed"] = observed_json(pending->observed);
  out["meeting_additions"] = counts_json(pending->meeting_additions);
  out["suppressed"] = keys_json(pending->suppressed);
  out["notice"] = notice_json(pending->notice);
  out["undo"] = optional_undo_json(pending->undo);
  return out;
}

}  // namespace

// Writes the names that undo_from looks up; a renamed key has to change in both, as with the other
// writer and reader pairs.
Json undo_to_json(const Undo& undo) {
  Json out = Json::object();
  out["raw"] = undo.raw ? Json(*undo.raw) : Json(nullptr);
  out["after"] = undo.after;
  out["observed"] = observed_json(undo.observed);
  out["suppressed"] = keys_json(undo.suppressed);
  out["suppress_on_undo"] = keys_json(undo.suppress_on_undo);
  return out;
}

// The text is indented by two spaces, which counts towards the size limit checked in
// write_memory_state.
std::string state_to_text(const State& state) {
  Json out = Json::object();
  out["version"] = state.version;
  out["enabled"] = state.enabled;
  out["observed"] = observed_json(state.observed);
  out["meeting_additions"] = counts_json(state.meeting_additions);
  out["suppressed"] = keys_json(state.suppressed);
  out["notice"] = notice_json(state.notice);
  out["undo"] = optional_undo_json(state.undo);
  out["pending"] = pending_json(state.pending);
  return out.dump(2);
}

MemoryResult<State> state_from_text(std::string_view text) {
  try {
    Json value;
    StateBuilder builder(value);
    // Malformed text may end the parse with false or with an exception, depending on where it is
    // noticed. Both give the same ReadFailed.
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return std::unexpected(MemoryIssue::ReadFailed);
    // Outside the maps a repeated key makes the whole file invalid, since picking one of two
    // values for a member such as "enabled" would be a guess.
    for (const auto& path : builder.duplicates())
      if (!is_map_path(path)) return std::unexpected(MemoryIssue::ReadFailed);
    return state_from(value);
  } catch (const std::exception&) {
    return std::unexpected(MemoryIssue::ReadFailed);
  }
}

MemoryResult<State> read_memory_state(const std::filesystem::path& folder, MemoryFiles& files) {
  auto bytes = files.read(folder / kStateFileName, kStateFileLimit);
  if (!bytes) return std::unexpected(bytes.error());
  // A missing file is a default State, not an error. An existing but empty file does not parse and
  // gives ReadFailed.
  if (!*bytes) return State{};
  return state_from_text(**bytes);
}

MemoryResult<void> write_memory_state(const std::filesystem::path& folder, const State& state, MemoryFiles& files) {
  std::string text;
  try {
    text = state_to_text(state);
  } catch (const std::exception&) {
    return std::unexpected(MemoryIssue::ReadFailed);
  }
  // The same limit applies to reading, so a state too large to be read back is never written and
  // the earlier file stays.
  if (text.size() > kStateFileLimit) return std::unexpected(MemoryIssue::Oversized);
  return files.replace(folder / kStateFileName, text);
}

namespace {
class DiskMemoryFiles final : public MemoryFiles {
 public:
  MemoryResult<std::optional<std::string>> read(const std::filesystem::path& path, std::uint64_t limit) override {
    return read_limited_file(path, limit);
  }
  MemoryResult<void> replace(const std::filesystem::path& path, std::string_view bytes) override {
    return replace_memory_file(path, bytes);
  }
};
}  // namespace

// One shared object for all callers, made on first use. It holds no data of its own, so sharing it
// adds no state between them.
MemoryFiles& disk_memory_files() {
  static DiskMemoryFiles files;
  return files;
}

}  // namespace quorvil::memory
