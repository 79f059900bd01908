/*
 * Turns the shared meeting package into typed records and back into JSON. Both ways of reading
 * build a JsonNode tree and pass it to read_package, which checks members, types and enum words
 * and stops at the first problem. Writing has two paths that must agree: one builds a JSON value,
 * the other, PackageText, appends the compact text straight to a string. A member added to a
 * record therefore has to go into its key table, its reader and both writers, at the same place in
 * each writer.
 */
#include "sharing/shared_package.h"

#include <array>
#include <nlohmann/json.hpp>

#include "core/json_read.h"
#include "core/json_string_bytes.h"
#include "core/json_tree.h"
#include "core/json_write.h"
#include "core/text.h"

namespace quorvil::sharing {
namespace {

using core::JsonNode;

// The error with the position of the value at fault, when the tree knows it.
template <class T>
core::Result<T> located(const JsonNode& node, core::Result<T> read) {
  if (!read) return std::unexpected(core::error_at(node, std::move(read).error()));
  return read;
}

// The result follows the order of `keys`, not of the document, with a null pointer for an absent
// optional member. The first `required` keys are the mandatory ones; readers dereference those
// entries without a test because require_members has already refused a record lacking one. The
// pointers lead into the tree, which must outlive them.
template <std::size_t N>
core::Result<std::vector<const JsonNode*>> members(const JsonNode& node, std::string_view record,
                                                   const std::array<std::string_view, N>& keys, std::size_t required,
                                                   core::UnknownMembers unknown = core::UnknownMembers::Denied) {
  auto found = located(node, core::record_members(node, record, keys, unknown));
  if (!found) return found;
  auto complete = core::require_members(*found, keys, required);
  if (!complete) return std::unexpected(core::error_at(node, std::move(complete).error()));
  return found;
}

// Treats an explicit null like an absent member, so the readers accept the nulls that the writers
// put for an empty optional.
bool present(const JsonNode* node) { return node && node->kind != JsonNode::Kind::Null; }

core::Result<std::string> text_of(const JsonNode& node) { return located(node, core::node_string(node)); }
core::Result<std::uint64_t> u64_of(const JsonNode& node) { return located(node, core::node_u64(node)); }
core::Result<bool> flag_of(const JsonNode& node) { return located(node, core::node_bool(node)); }

// The node must first be a string, which is then wrapped as a JSON value for read_json<E>. Passing
// the same node to `located` ties the error for an unknown word to this value.
template <class E>
core::Result<E> word_of(const JsonNode& node) {
  auto text = QV_TRY(text_of(node));
  return located(node, core::read_json<E>(core::Json(std::move(text))));
}

// Calls `read` on one element at a time, in order; the first failure ends the whole list, so no
// partly filled vector gets out.
template <class T, class Read>
core::Result<std::vector<T>> list_of(const JsonNode& node, Read read) {
  auto elements = QV_TRY(located(node, core::node_array(node)));
  std::vector<T> out;
  out.reserve(elements.size());
  for (const auto& element : elements) out.push_back(QV_TRY(read(element)));
  return out;
}

core::Result<SharedLine> read_line(const JsonNode& node) {
  // "text" stands before "endTimestamp" so that the three mandatory keys come first; found[2] is
  // the text although the writers put it last. Moving a key here means changing its index below
  // too.
  static constexpr std::array<std::string_view, 5> kKeys = {"id", "timestamp", "text", "endTimestamp", "speaker"};
  auto found = QV_TRY(members(node, "SharedLine", kKeys, 3));
  SharedLine line;
  line.id = QV_TRY(text_of(*found[0]));
  line.timestamp = QV_TRY(u64_of(*found[1]));
  line.text = QV_TRY(text_of(*found[2]));
  if (present(found[3])) line.end_timestamp = QV_TRY(u64_of(*found[3]));
  if (present(found[4])) line.speaker = QV_TRY(text_of(*found[4]));
  return line;
}

core::Result<SharedNote> read_note(const JsonNode& node) {
  static constexpr std::array<std::string_view, 5> kKeys = {"id", "content", "isEdited", "createdAt", "updatedAt"};
  auto found = QV_TRY(members(node, "SharedNote", kKeys, 5));
  SharedNote note;
  note.id = QV_TRY(text_of(*found[0]));
  note.content = QV_TRY(text_of(*found[1]));
  note.is_edited = QV_TRY(flag_of(*found[2]));
  note.created_at = QV_TRY(text_of(*found[3]));
  note.updated_at = QV_TRY(text_of(*found[4]));
  return note;
}

core::Result<SharedTodo> read_todo(const JsonNode& node) {
  static constexpr std::array<std::string_view, 8> kKeys = {"id",        "description", "status",
                                                            "priority",  "utterances",  "createdAt",
                                                            "omittedFileDependency",    "completedAt"};
  auto found = QV_TRY(members(node, "SharedTodo", kKeys, 7));
  SharedTodo todo;
  todo.id = QV_TRY(text_of(*found[0]));
  todo.description = QV_TRY(text_of(*found[1]));
  todo.status = QV_TRY(word_of<todos::TodoStatus>(*found[2]));
  todo.priority = QV_TRY(word_of<todos::TodoPriority>(*found[3]));
  todo.utterances = QV_TRY(located(*found[4], core::node_strings(*found[4])));
  todo.created_at = QV_TRY(text_of(*found[5]));
  todo.omitted_file_dependency = QV_TRY(flag_of(*found[6]));
  if (present(found[7])) todo.completed_at = QV_TRY(text_of(*found[7]));
  return todo;
}

core::Result<SharedCorrection> read_correction(const JsonNode& node) {
  static constexpr std::array<std::string_view, 3> kKeys = {"original", "corrected", "reason"};
  auto found = QV_TRY(members(node, "SharedCorrection", kKeys, 3));
  return SharedCorrection{QV_TRY(text_of(*found[0])), QV_TRY(text_of(*found[1])), QV_TRY(text_of(*found[2]))};
}

core::Result<summary::SummaryCitationItem> read_citation(const JsonNode& node) {
  return located(node, summary::read_summary_citation_item(node));
}

core::Result<SharedSessionPackage> read_package(const JsonNode& node) {
  static constexpr std::array<std::string_view, 9> kKeys = {
      "schemaVersion", "title",           "meetingDate",      "transcript",
      "notes",         "todos",           "correctionNotes",  "summaryCitations",
      "summarySpeakerNamesStale"};
  // The first eight keys are mandatory even when there is nothing to list: "notes": [] is
  // accepted, a missing "notes" is not.
  auto found = QV_TRY(members(node, "SharedSessionPackage", kKeys, 8));
  SharedSessionPackage package;
  package.schema_version = QV_TRY(located(*found[0], core::node_u32(*found[0])));
  package.title = QV_TRY(text_of(*found[1]));
  package.meeting_date = QV_TRY(text_of(*found[2]));
  package.transcript = QV_TRY(list_of<SharedLine>(*found[3], read_line));
  package.notes = QV_TRY(list_of<SharedNote>(*found[4], read_note));
  package.todos = QV_TRY(list_of<SharedTodo>(*found[5], read_todo));
  package.correction_notes = QV_TRY(list_of<SharedCorrection>(*found[6], read_correction));
  package.summary_citations = QV_TRY(list_of<summary::SummaryCitationItem>(*found[7], read_citation));
  // Tests the pointer alone and not `present`: a missing member keeps the default false, while an
  // explicit null goes on to flag_of like any other value.
  if (found[8]) package.summary_speaker_names_stale = QV_TRY(flag_of(*found[8]));
  return package;
}

template <class T>
core::Json optional_value(const std::optional<T>& value) {
  return value ? core::Json(*value) : core::Json(nullptr);
}

core::Json line_value(const SharedLine& line) {
  core::Json out = core::Json::object();
  out["id"] = line.id;
  out["timestamp"] = line.timestamp;
  out["endTimestamp"] = optional_value(line.end_timestamp);
  out["speaker"] = optional_value(line.speaker);
  out["text"] = line.text;
  return out;
}

core::Json note_value(const SharedNote& note) {
  core::Json out = core::Json::object();
  out["id"] = note.id;
  out["content"] = note.content;
  out["isEdited"] = note.is_edited;
  out["createdAt"] = note.created_at;
  out["updatedAt"] = note.updated_at;
  return out;
}

core::Json todo_value(const SharedTodo& todo) {
  core::Json out = core::Json::object();
  out["id"] = todo.id;
  out["description"] = todo.description;
  out["status"] = core::to_json_value(todo.status);
  out["priority"] = core::to_json_value(todo.priority);
  out["utterances"] = todo.utterances;
  out["createdAt"] = todo.created_at;
  out["completedAt"] = optional_value(todo.completed_at);
  out["omittedFileDependency"] = todo.omitted_file_dependency;
  return out;
}

core::Json correction_value(const SharedCorrection& correction) {
  core::Json out = core::Json::object();
  out["original"] = correction.original;
  out["corrected"] = correction.corrected;
  out["reason"] = correction.reason;
  return out;
}

template <class T, class Write>
core::Json list_value(const std::vector<T>& items, Write write) {
  core::Json out = core::Json::array();
  for (const auto& item : items) out.push_back(write(item));
  return out;
}


// The compact text written straight into one buffer, the same bytes as the value's dump: the
// check of every package measures its size with it.
struct PackageText {
  std::string out;
  // Raised by `text` and not lowered again, so one look after the whole package is written covers
  // every string in it.
  bool invalid_utf8 = false;
  bool first = true;  // no member of the object being written yet

  void open() {
    out += '{';
    first = true;
  }
  // Clearing `first` makes the next member of the enclosing object start with a comma. Without it,
  // an empty inner object would leave `first` set, and {"a":{},"b":1} would lose the comma before
  // "b".
  void close() {
    out += '}';
    first = false;
  }
  // The key is copied without escaping, so it must hold no quote, backslash or control character.
  // In a new object "id" adds "id": and a following "text" adds ,"text": with its comma.
  void name(std::string_view key) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += key;
    out += "\":";
  }
  // Bad UTF-8 only raises the flag; writing carries on, so the record methods need no error path
  // of their own.
  void text(std::string_view value) {
    if (!core::is_valid_utf8(value)) invalid_utf8 = true;
    core::append_json_string(out, value);
  }
  void number(std::uint64_t value) { out += std::to_string(value); }
  void flag(bool value) { out += value ? "true" : "false"; }
  void optional_number(const std::optional<std::uint64_t>& value) {
    if (value) number(*value); else out += "null";
  }
  void optional_text(const std::optional<std::string>& value) {
    if (value) text(*value); else out += "null";
  }
  // Commas are placed by index and not by `first`, which belongs to object members and changes
  // whenever an item opens and closes. Items a, b and c give [a,b,c]; an empty vector gives [].
  template <class T, class Write>
  void list(const std::vector<T>& items, Write write) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += ',';
      write(items[i]);
    }
    out += ']';
  }
  void texts(const std::vector<std::string>& items) {
    list(items, [this](const std::string& item) { text(item); });
  }

  void line(const SharedLine& l) {
    open();
    name("id");
    text(l.id);
    name("timestamp");
    number(l.timestamp);
    name("endTimestamp");
    optional_number(l.end_timestamp);
    name("speaker");
    optional_text(l.speaker);
    name("text");
    text(l.text);
    close();
  }
  void note(const SharedNote& n) {
    open();
    name("id");
    text(n.id);
    name("content");
    text(n.content);
    name("isEdited");
    flag(n.is_edited);
    name("createdAt");
    text(n.created_at);
    name("updatedAt");
    text(n.updated_at);
    close();
  }
  void todo(const SharedTodo& t) {
    open();
    name("id");
    text(t.id);
    name("description");
    text(t.description);
    name("status");
    // get<std::string> takes the word without its quotes, which `text` then adds; appending the
    // JSON dump instead would quote it twice.
    text(core::to_json_value(t.status).get<std::string>());
    name("priority");
    text(core::to_json_value(t.priority).get<std::string>());
    name("utterances");
    texts(t.utterances);
    name("createdAt");
    text(t.created_at);
    name("completedAt");
    optional_text(t.completed_at);
    name("omittedFileDependency");
    flag(t.omitted_file_dependency);
    close();
  }
  void correction(const SharedCorrection& c) {
    open();
    name("original");
    text(c.original);
    name("corrected");
    text(c.corrected);
    name("reason");
    text(c.reason);
    close();
  }
  void passage(const summary::CitationPassage& p) {
    open();
    name("lineId");
    text(p.line_id);
    name("startUtf16");
    number(p.start_utf16);
    name("endUtf16");
    number(p.end_utf16);
    name("quote");
    text(p.quote);
    close();
  }
  // Its counterpart is summary::summary_citations_to_json, which the value writer calls, so a
  // change to the member order or to what is left out has to be made in both.
  void citation(const summary::SummaryCitationItem& c) {
    open();
    name("bulletText");
    text(c.bullet_text);
    name("lineIds");
    texts(c.line_ids);
    name("quotes");
    texts(c.quotes);
    if (c.action_item) {
      name("actionItem");
      flag(true);
    }
    // Tests presence and not content: an empty list that is present is written as "passages":[]
    // and stays distinct from an absent one.
    if (c.passages) {
      name("passages");
      list(*c.passages, [this](const summary::CitationPassage& item) { passage(item); });
    }
    close();
  }
  void write(const SharedSessionPackage& p) {
    open();
    // `open` has just set `first`, so whichever of this member and "schemaVersion" is written
    // first goes without a comma.
    if (p.summary_speaker_names_stale) {
      name("summarySpeakerNamesStale");
      flag(true);
    }
    name("schemaVersion");
    number(p.schema_version);
    name("title");
    text(p.title);
    name("meetingDate");
    text(p.meeting_date);
    name("transcript");
    list(p.transcript, [this](const SharedLine& item) { line(item); });
    name("notes");
    list(p.notes, [this](const SharedNote& item) { note(item); });
    name("todos");
    list(p.todos, [this](const SharedTodo& item) { todo(item); });
    name("correctionNotes");
    list(p.correction_notes, [this](const SharedCorrection& item) { correction(item); });
    name("summaryCitations");
    list(p.summary_citations, [this](const summary::SummaryCitationItem& item) { citation(item); });
    close();
  }
};

}  // namespace

core::Result<SharedSessionPackage> read_shared_session_package(std::string_view text) {
  auto tree = QV_TRY(core::parse_json_tree_with_positions(text));
  return read_package(tree);
}

core::Result<SharedSessionPackage> shared_session_package_from_value(const core::Json& value) {
  // The value is written out and parsed again so that it meets the same read_package checks as
  // text does. The caller has no source text to look into, so this tree is built without
  // positions.
  auto tree = QV_TRY(core::parse_json_tree(core::to_compact_json(value)));
  return read_package(tree);
}

core::Json shared_session_package_to_value(const SharedSessionPackage& package) {
  core::Json out = core::Json::object();
  if (package.summary_speaker_names_stale) out["summarySpeakerNamesStale"] = true;
  out["schemaVersion"] = package.schema_version;
  out["title"] = package.title;
  out["meetingDate"] = package.meeting_date;
  out["transcript"] = list_value(package.transcript, line_value);
  out["notes"] = list_value(package.notes, note_value);
  out["todos"] = list_value(package.todos, todo_value);
  out["correctionNotes"] = list_value(package.correction_notes, correction_value);
  out["summaryCitations"] = summary::summary_citations_to_json(package.summary_citations);
  return out;
}

core::Result<std::string> serialize_shared_session_package(const SharedSessionPackage& package) {
  PackageText text;
  text.write(package);
  if (text.invalid_utf8) return core::fail("invalid UTF-8 in the shared session");
  // `text.out` is a member of a local object, which a plain return would copy; the move hands over
  // the buffer itself.
  return std::move(text.out);
}

}  // namespace quorvil::sharing
