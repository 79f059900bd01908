/*
 * Moves the two index files between disk and memory. References are read whole, parsed into a tree
 * with positions and turned into structs one node at a time; on the way out they pass through a
 * hand-written serializer. Removed names go through the general JSON library in both directions.
 * Loading treats an absent file as an empty result but a malformed one as an error, so damaged
 * data is not mistaken for no data.
 */
#include "visual/visual_references.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/text.h"
#include "core/json.h"
#include "core/json_tree.h"
#include "visual/visual_store.h"

namespace quorvil::visual {
namespace {

namespace fs = std::filesystem;

enum class ReadFault { Unreadable, Invalid };

// The whole file; none when nothing is there.
std::expected<std::optional<std::string>, ReadFault> read_if_present(const fs::path& path) {
  core::UniqueFd file = core::open_retrying(path, O_RDONLY | O_CLOEXEC);
  if (file.get() < 0) {
    // Only ENOENT counts as absence. A permission error, for example, has to surface as a fault,
    // or the caller would take an existing list for an empty one.
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(ReadFault::Unreadable);
  }
  std::string content;
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    // A signal can interrupt the read before any byte arrives; `content` is unchanged and the same
    // read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(ReadFault::Unreadable);
    if (got == 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return std::optional<std::string>(std::move(content));
}

// Required keys first, the optional placement last.
constexpr std::array<std::string_view, 7> kReferenceKeys = {"transcriptId",   "transcriptText",  "speechTimestampMs",
                                                            "capturedAtMs",   "observedUntilMs", "imageFile",
                                                            "placementStartUtf16"};

// The indexes into `found` follow the order of kReferenceKeys, so reordering that array means
// renumbering here. The count of 6 makes indexes 0 to 5 required; index 6 may be null, which
// leaves the placement empty.
core::Result<VisualReference> reference_from(const core::JsonNode& node) {
  const auto found = QV_TRY(core::record_members(node, "VisualReference", kReferenceKeys, core::UnknownMembers::Skipped));
  QV_TRY(core::require_members(found, kReferenceKeys, 6));
  VisualReference reference;
  reference.transcript_id = QV_TRY(core::node_string(*found[0]));
  reference.transcript_text = QV_TRY(core::node_string(*found[1]));
  reference.speech_timestamp_ms = QV_TRY(core::node_u64(*found[2]));
  reference.captured_at_ms = QV_TRY(core::node_u64(*found[3]));
  reference.observed_until_ms = QV_TRY(core::node_u64(*found[4]));
  reference.image_file = QV_TRY(core::node_string(*found[5]));
  if (found[6] != nullptr) reference.placement_start_utf16 = QV_TRY(core::node_u64(*found[6]));
  return reference;
}

// The escape of a quote, a backslash or a control byte as the JSON library writes it.
std::string escape_of(unsigned char c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return fmt::format("\\u{:04x}", c);
  }
}

// Appends `text` as a JSON string; false when it is not UTF-8. Runs of plain bytes are copied
// whole: every commit writes a meeting's whole list again.
bool append_quoted(std::string& out, std::string_view text) {
  // Checked before anything is appended, so a refused text adds not even its opening quote.
  if (!core::is_valid_utf8(text)) return false;
  out += '"';
  // Start of the run not yet copied. For the three bytes a"b, the quote at index 1 copies one byte
  // from index 0, adds the escape and moves `plain` to 2; the append after the loop then copies
  // the b.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character would be
    // negative, compare below 0x20 and be escaped as control bytes.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(plain, i - plain));
    out += escape_of(c);
    plain = i + 1;
  }
  out.append(text.substr(plain));
  out += '"';
  return true;
}

// The key is written unescaped, so it must hold no quote, backslash or control byte. `last` leaves
// out the comma, which JSON does not allow before a closing brace.
void append_number_member(std::string& out, std::string_view key, std::uint64_t value, bool last = false) {
  out += "    \"";
  out += key;
  out += "\": ";
  out += std::to_string(value);
  out += last ? "\n" : ",\n";
}

// On false the key is already in `out`, so the buffer is unusable and has to be dropped by the
// caller.
bool append_string_member(std::string& out, std::string_view key, std::string_view value, bool last = false) {
  out += "    \"";
  out += key;
  out += "\": ";
  if (!append_quoted(out, value)) return false;
  out += last ? "\n" : ",\n";
  return true;
}

// False when a text of the reference is not UTF-8.
bool append_reference(std::string& out, const VisualReference& r) {
  out += "  {\n";
  // The optional member can lead with its comma because required members follow it in every case.
  if (r.placement_start_utf16) append_number_member(out, "placementStartUtf16", *r.placement_start_utf16);
  if (!append_string_member(out, "transcriptId", r.transcript_id)) return false;
  if (!append_string_member(out, "transcriptText", r.transcript_text)) return false;
  append_number_member(out, "speechTimestampMs", r.speech_timestamp_ms);
  append_number_member(out, "capturedAtMs", r.captured_at_ms);
  append_number_member(out, "observedUntilMs", r.observed_until_ms);
  if (!append_string_member(out, "imageFile", r.image_file, true)) return false;
  out += "  }";
  return true;
}

}  // namespace

// Sets the same members in the same order as append_reference. A new field has to be added in both
// places, and in kReferenceKeys and reference_from to be read back.
core::Json visual_reference_json(const VisualReference& reference) {
  core::Json object = core::Json::object();
  if (reference.placement_start_utf16) object["placementStartUtf16"] = *reference.placement_start_utf16;
  object["transcriptId"] = reference.transcript_id;
  object["transcriptText"] = reference.transcript_text;
  object["speechTimestampMs"] = reference.speech_timestamp_ms;
  object["capturedAtMs"] = reference.captured_at_ms;
  object["observedUntilMs"] = reference.observed_until_ms;
  object["imageFile"] = reference.image_file;
  return object;
}

core::Result<std::string> serialize_visual_reference(const std::vector<VisualReference>& references) {
  if (references.empty()) return std::string("[]");
  // Written line by line in the layout of a two-space indented dump: a meeting's list is
  // read and written again by every commit.
  std::string out = "[\n";
  for (std::size_t i = 0; i < references.size(); ++i) {
    // One bad text fails the whole list; the partly filled `out` is dropped and does not reach the
    // caller.
    if (!append_reference(out, references[i])) return core::fail("Could not serialize visual references");
    // With three references, the first two end in a comma and the third in a bare line feed.
    out += i + 1 < references.size() ? ",\n" : "\n";
  }
  out += "]";
  return out;
}

core::Result<std::vector<VisualReference>> parse_visual_references(std::string_view text) {
  auto parsed = QV_TRY(core::parse_json_tree_with_positions(text));
  if (parsed.kind != core::JsonNode::Kind::Array) return std::unexpected(core::invalid_node_type(parsed, "a list"));
  std::vector<VisualReference> references;
  references.reserve(parsed.elements.size());
  for (const auto& element : parsed.elements) {
    auto reference = reference_from(element);
    // A single bad element rejects the list, and the error carries that element's position.
    if (!reference) return std::unexpected(core::error_at(element, std::move(reference.error())));
    references.push_back(std::move(*reference));
  }
  return references;
}

core::Result<std::vector<VisualReference>> load_visual_references(const fs::path& folder) {
  auto text = read_if_present(folder / kReferencesFileName);
  if (!text) return core::fail("Could not read screen context");
  // `text` has two layers: the outer one tells a failed read, the inner one a missing file. An
  // empty file passes both tests and is left to the parser.
  if (!*text) return std::vector<VisualReference>{};
  auto references = parse_visual_references(**text);
  // The parser's detailed message is replaced here by a fixed one; callers that want the detail
  // use parse_visual_references directly.
  if (!references) return core::fail("Invalid screen-context references");
  return references;
}

core::Result<RemovedImages> load_removed_images(const fs::path& folder) {
  auto text = read_if_present(folder / kRemovedImagesFileName);
  if (!text) return core::fail("Could not read screenshot removals");
  if (!*text) return RemovedImages{};
  return parse_removed_images(**text);
}

core::Result<RemovedImages> parse_removed_images(std::string_view text) {
  auto parsed = core::parse_json(text);
  if (!parsed || !parsed->is_array()) return core::fail("Invalid screenshot removals");
  RemovedImages removed;
  for (const auto& element : *parsed) {
    if (!element.is_string()) return core::fail("Invalid screenshot removals");
    // The set sorts the names, so loading and saving can change their order in the file.
    removed.insert(element.get<std::string>());
  }
  return removed;
}

core::Status save_removed_images(const fs::path& folder, const RemovedImages& removed) {
  core::Json list = core::Json::array();
  for (const auto& name : removed) list.push_back(name);
  std::string text;
  // The dump throws when a name is not UTF-8. Catching it here turns that into a failed status
  // before the existing file is touched.
  try {
    text = list.dump();
  } catch (const nlohmann::json::exception&) {
    return core::fail("Could not serialize screenshot removals");
  }
  return write_visual_file_atomic(folder / kRemovedImagesFileName, text);
}

}  // namespace quorvil::visual
