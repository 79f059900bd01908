/*
 * Reads the citations a model puts between tags in its answer and takes such markup out of a text.
 * parse_citations_block finds the tagged block, parses it as JSON and falls back to the first
 * object inside it; the readers accept each record as an object or as an array of its fields.
 * strip_citations_block and strip_utterance_tokens work on the text alone and need no valid
 * payload.
 */
#include "summary/citations_block.h"

#include <array>
#include <span>

#include <fmt/format.h>

#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/text.h"
#include "summary/passage_text.h"

namespace quorvil::summary {
namespace {

using core::JsonNode;

// Both tags must stay in lower case, since find_block_tags looks for them in lower-cased text.
constexpr std::string_view kOpenTag = "<citations>";
constexpr std::string_view kCloseTag = "</citations>";

// The members of a record written as an object or, in field order, as an array (one no
// longer than the record).
core::Result<std::vector<const JsonNode*>> record_fields(const JsonNode& node, std::string_view name,
                                                         std::span<const std::string_view> keys) {
  if (node.kind != JsonNode::Kind::Array) return core::record_members(node, name, keys, core::UnknownMembers::Skipped);
  if (node.elements.size() > keys.size()) {
    return core::fail(fmt::format("invalid length {}, expected struct {} with {} elements", node.elements.size(), name,
                                  keys.size()));
  }
  // Fields a short array leaves out stay null, so the caller decides which it needs: ["Ship it"]
  // gives a bullet and no utterances. The pointers lead into `node`, which must outlive them.
  std::vector<const JsonNode*> found(keys.size(), nullptr);
  for (std::size_t i = 0; i < node.elements.size(); ++i) found[i] = &node.elements[i];
  return found;
}

core::Result<RawCitationItem> read_raw_item(const JsonNode& node) {
  static constexpr std::array<std::string_view, 2> kKeys = {"bullet", "utterances"};
  auto found = QV_TRY(record_fields(node, "RawCitationItem", kKeys));
  if (!found[0]) return std::unexpected(core::missing_field(kKeys[0]));
  RawCitationItem item;
  item.bullet = QV_TRY(core::node_string(*found[0]));
  if (found[1]) item.utterances = QV_TRY(core::node_strings(*found[1]));
  return item;
}

std::optional<CitationsPayload> read_payload_text(std::string_view text) {
  // The reason for a failure is dropped: parse_citations_block only needs to know whether to try
  // again.
  auto node = core::parse_json_tree(text);
  if (!node) return std::nullopt;
  auto payload = read_citations_payload(*node);
  if (!payload) return std::nullopt;
  return std::move(*payload);
}

struct BlockTags {
  std::size_t open = std::string_view::npos;
  std::size_t close = std::string_view::npos;
  bool found() const { return open != std::string_view::npos && close != std::string_view::npos && open < close; }
};

BlockTags find_block_tags(std::string_view text) {
  // The offsets found here are applied to the original text, so the lower-casing must keep every
  // byte in its place.
  const std::string lowered = core::to_lower_ascii(text);
  return {lowered.find(kOpenTag), lowered.find(kCloseTag)};
}

bool is_token_digit(char c) { return c >= '0' && c <= '9'; }

// The length of a "[U<digits>]" token at `at`, or 0.
std::size_t utterance_token_length(std::string_view text, std::size_t at) {
  if (!text.substr(at).starts_with("[U")) return 0;
  std::size_t end = at + 2;
  while (end < text.size() && is_token_digit(text[end])) ++end;
  // "[U001]" gives 6, while "[U]", "[U12" and "[u001]" give 0.
  if (end == at + 2 || end == text.size() || text[end] != ']') return 0;
  return end + 1 - at;
}

}  // namespace

core::Result<CitationsPayload> read_citations_payload(const JsonNode& node) {
  static constexpr std::array<std::string_view, 1> kKeys = {"items"};
  auto found = QV_TRY(record_fields(node, "CitationsPayload", kKeys));
  if (!found[0]) return std::unexpected(core::missing_field(kKeys[0]));
  CitationsPayload payload;
  // One unreadable item fails the whole payload.
  for (const auto& element : QV_TRY(core::node_array(*found[0]))) payload.items.push_back(QV_TRY(read_raw_item(element)));
  return payload;
}

std::optional<CitationsPayload> parse_citations_block(std::string_view answer) {
  const BlockTags tags = find_block_tags(answer);
  if (!tags.found()) return std::nullopt;
  const std::size_t start = tags.open + kOpenTag.size();
  const std::string_view content = trim_whitespace(answer.substr(start, tags.close - start));
  // The whole content comes first because a payload written as an array need not start with a
  // brace; the second try gets past words or code fences around the object.
  if (auto payload = read_payload_text(content)) return payload;
  const auto brace = content.find('{');
  if (brace == std::string_view::npos) return std::nullopt;
  const std::string_view from_brace = content.substr(brace);
  const auto end = core::leading_object_end(from_brace);
  if (!end) return std::nullopt;
  return read_payload_text(from_brace.substr(0, *end));
}

std::string strip_citations_block(std::string_view text) {
  const BlockTags tags = find_block_tags(text);
  if (!tags.found()) return std::string(text);
  std::string joined(text.substr(0, tags.open));
  joined.append(text.substr(tags.close + kCloseTag.size()));
  // Cutting the block joins the breaks before and after it, so runs are held to two throughout the
  // text: "a\n\n\n\nb" becomes "a\n\nb".
  std::string out;
  out.reserve(joined.size());
  std::size_t breaks = 0;
  for (const char c : joined) {
    breaks = c == '\n' ? breaks + 1 : 0;
    if (breaks <= 2) out += c;
  }
  return out;
}

std::string strip_utterance_tokens(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t token = utterance_token_length(text, i);
    if (token == 0) {
      out += text[i++];
      continue;
    }
    // White space after a token goes with it, so "See [U001] [U002] end" becomes "See end".
    i += token;
    while (i < text.size()) {
      const TextChar c = char_at(text, i);
      if (!is_space_character(c.point)) break;
      i += c.size;
    }
  }
  return out;
}

}  // namespace quorvil::summary
