/*
 * Gets display names and raised-hand states out of the text on accessibility nodes. Labels are
 * matched against fixed English and Chinese phrases, and what cannot be read with certainty is
 * reported as unknown or as an incomplete tree, not guessed. The subtree searches answer for a
 * node and those below it, while the label reading works on one tile's text after its name.
 */
#include <algorithm>
#include <array>

#include "core/code_points.h"
#include "core/text.h"
#include "roster_reader/roster_parser.h"
#include "roster_reader/roster_tree.h"

namespace quorvil::roster_reader {
namespace {

using observation::ScanUnavailableReason;

constexpr std::string_view kGuestSuffix = " (Guest)";
constexpr std::string_view kRaiseHand = "raisehand";
// A piece must equal one of these exactly, or the whole label is unreadable. A new phrase for a
// raised hand or for the context menu also has to go into the matching test below.
constexpr std::array<std::string_view, 11> kLabelPieces = {
    "muted",  "camera off", "hand raised",  "Context menu is available", "Has control of production tools",
    "已静音", "已取消静音", "摄像头已关闭", "已举手",                    "上下文菜单可用",
    "有权控制生产工具"};
constexpr std::string_view kIdeographicComma = "、";

bool is_raise_piece(std::string_view piece) { return piece == "hand raised" || piece == "已举手"; }
bool is_complete_piece(std::string_view piece) {
  return piece == "Context menu is available" || piece == "上下文菜单可用";
}

// The pieces of a label's rest, split at "," and at "、".
std::vector<std::string_view> label_pieces(std::string_view rest) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t at = 0;
  // The scan goes byte by byte, but "、" is skipped whole, as it takes three bytes in UTF-8.
  // "muted, camera off、已举手" gives three pieces with their spaces kept; an empty rest gives one
  // empty piece.
  while (at < rest.size()) {
    if (rest[at] == ',') {
      pieces.push_back(rest.substr(start, at - start));
      start = ++at;
    } else if (rest.substr(at).starts_with(kIdeographicComma)) {
      pieces.push_back(rest.substr(start, at - start));
      start = at += kIdeographicComma.size();
    } else {
      ++at;
    }
  }
  pieces.push_back(rest.substr(start));
  return pieces;
}

}  // namespace

// A description that is present but empty still wins over the title.
std::string_view label_of(const AxNode& node) {
  if (node.description) return *node.description;
  if (node.title) return *node.title;
  return {};
}

bool is_text_node(const AxNode& node) { return node.kind == AxNodeKind::AxStaticText; }

bool is_blank(std::string_view text) { return core::trim_unicode_whitespace(text).empty(); }

bool is_noise_suppressed(std::string_view text) {
  return core::to_lower_ascii(core::trim_unicode_whitespace(text)) == "noise suppressed";
}

bool has_raise_hand_description(const AxNode& node) {
  return any_in_subtree(node, [](const AxNode& n) { return n.description && n.description->starts_with(kRaiseHand); });
}

std::optional<ScanUnavailableReason> add_participant(std::vector<observation::Participant>& list,
                                                     observation::Participant participant) {
  // A full list makes the reading fail instead of quietly leaving people out; the entries already
  // there stay.
  if (list.size() >= kMaxWindowParticipants) return ScanUnavailableReason::IncompleteTree;
  list.push_back(std::move(participant));
  return std::nullopt;
}

// Has three outcomes: a name, nothing when no name is left, or `IncompleteTree` when the text
// cannot be accepted.
Parsed<std::optional<std::string>> clean_display_name(std::string_view text) {
  if (!core::is_valid_utf8(text)) return std::unexpected(ScanUnavailableReason::IncompleteTree);
  std::string name = core::trim_unicode_whitespace(text);
  // The marker alone has lost its leading space to the trimming and is no name either.
  if (name == kGuestSuffix.substr(1)) return std::optional<std::string>();
  // One suffix is removed and the rest trimmed again: "Ana  (Guest)" becomes "Ana", but "Ana
  // (Guest) (Guest)" keeps one marker.
  if (std::string_view(name).ends_with(kGuestSuffix)) {
    name = core::trim_unicode_whitespace(std::string_view(name).substr(0, name.size() - kGuestSuffix.size()));
  }
  if (name.empty()) return std::optional<std::string>();
  // The limit counts code points, not bytes: "已举手" is 3, though it takes 9 bytes.
  const std::u32string points = core::utf8_to_code_points(name);
  if (points.size() > kMaxNameCharacters) return std::unexpected(ScanUnavailableReason::IncompleteTree);
  for (char32_t c : points) {
    // Refuses the control characters, DEL included. A tab inside a name fails here, while one at
    // either end has already been trimmed away.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return std::unexpected(ScanUnavailableReason::IncompleteTree);
  }
  return std::optional<std::string>(std::move(name));
}

// Empty means the label cannot tell. For the name "Ana", "Ana, muted, hand raised, Context menu is
// available" gives true, and without "hand raised" false. Without the context menu piece the
// answer is empty, even when a raised hand was read.
std::optional<bool> hand_raised_from_label(const AxNode& tile, std::string_view name_text) {
  if (has_raise_hand_description(tile)) return true;
  if (!tile.description && !tile.title) return std::nullopt;
  const std::string_view label = label_of(tile);
  // A prefix alone does not prove the name: for "Ana", the label "Anabel, muted" passes here but
  // leaves the piece "bel", which is not in the list, so the answer is empty.
  if (!label.starts_with(name_text)) return std::nullopt;
  bool raised = false;
  bool complete = false;
  for (std::string_view piece : label_pieces(label.substr(name_text.size()))) {
    const std::string trimmed = core::trim_unicode_whitespace(piece);
    if (trimmed.empty()) continue;
    if (std::find(kLabelPieces.begin(), kLabelPieces.end(), trimmed) == kLabelPieces.end()) return std::nullopt;
    raised = raised || is_raise_piece(trimmed);
    complete = complete || is_complete_piece(trimmed);
  }
  if (!complete) return std::nullopt;
  return raised;
}

// Looser than the label reading: a matching title anywhere in the subtree is enough, and absence
// is a plain false. Titles are compared whole and untrimmed, and "Hand raised" with a capital is
// accepted here but not as a label piece.
bool has_raised_hand_marker(const AxNode& node) {
  return any_in_subtree(node, [](const AxNode& n) {
    if (n.description && n.description->starts_with(kRaiseHand)) return true;
    return n.title && (*n.title == "已举手" || *n.title == "hand raised" || *n.title == "Hand raised");
  });
}

}  // namespace quorvil::roster_reader
