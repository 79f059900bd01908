// The web client's video tiles, and the tiles of its light-meeting page.
#include "core/code_points.h"
#include "roster_reader/roster_parser.h"
#include "roster_reader/roster_tree.h"

namespace quorvil::roster_reader {
namespace {

using observation::Participant;
using observation::ParticipantActivity;
using observation::ScanUnavailableReason;

constexpr std::string_view kEnglishSelf = "Myself video, ";
constexpr std::string_view kChineseSelfShort = "我本人的视频,";
constexpr std::string_view kChineseSelf = "我本人的视频, ";
constexpr std::string_view kUnverified = " Unverified";

struct LabelEndings {
  std::string_view muted;
  std::string_view unmuted;
  std::string_view production;
};
constexpr LabelEndings kEnglishEndings = {", Muted, Has context menu", ", Unmuted, Has context menu",
                                          ", Has control of production tools"};
constexpr LabelEndings kChineseEndings = {", 已静音, 具有上下文菜单", ", 已取消静音, 具有上下文菜单", ", 有权控制生产工具"};

const auto kUnsupported = std::unexpected(ScanUnavailableReason::UnsupportedLayout);

bool is_group_with(const AxNode& node, std::string_view name) {
  return node.kind == AxNodeKind::AxGroup && has_class(node, name);
}

// A cleaned name that must exist: none is an unsupported layout.
Parsed<std::string> required_name(std::string_view text) {
  auto name = clean_display_name(text);
  if (!name) return std::unexpected(name.error());
  if (!*name) return kUnsupported;
  return std::move(**name);
}

// The user's own image tile without a name box: the name is inside its label.
Parsed<std::string> self_name_from_label(std::string_view label) {
  std::string_view rest;
  const LabelEndings* endings = &kEnglishEndings;
  if (label.starts_with(kEnglishSelf)) {
    rest = label.substr(kEnglishSelf.size());
  } else if (label.starts_with(kChineseSelf)) {
    rest = label.substr(kChineseSelf.size());
    endings = &kChineseEndings;
  } else {
    return kUnsupported;
  }
  if (rest.ends_with(endings->muted)) {
    rest.remove_suffix(endings->muted.size());
  } else if (rest.ends_with(endings->unmuted)) {
    rest.remove_suffix(endings->unmuted.size());
  } else {
    return kUnsupported;
  }
  if (rest.ends_with(endings->production)) rest.remove_suffix(endings->production.size());
  return required_name(rest);
}

// A menu item holding one group holding one "fui-Primitive" group: the tile's body.
const AxNode* light_meeting_body(const AxNode& node) {
  if (node.kind != AxNodeKind::AxMenuItem || node.children.size() != 1) return nullptr;
  const AxNode& wrapper = node.children[0];
  if (wrapper.kind != AxNodeKind::AxGroup || wrapper.children.size() != 1) return nullptr;
  const AxNode& body = wrapper.children[0];
  return is_group_with(body, "fui-Primitive") ? &body : nullptr;
}

Parsed<Participant> read_light_meeting_tile(const AxNode& item, const AxNode& body) {
  if (body.children.size() < 3 || !is_group_with(body.children[2], "fui-Primitive")) return kUnsupported;
  std::string_view label;
  if (item.title && !is_blank(*item.title)) {
    label = *item.title;
  } else if (item.description && !is_blank(*item.description)) {
    label = *item.description;
  } else {
    return kUnsupported;
  }
  const AxNode& name_box = body.children[1];
  const bool unverified = any_in_subtree(name_box, [](const AxNode& n) { return n.title == "Unverified"; });
  std::vector<const AxNode*> texts;
  collect_in_subtree(
      name_box,
      [&](const AxNode& n) {
        if (!is_text_node(n) || !n.value) return false;
        return *n.value == label || (unverified && label == *n.value + std::string(kUnverified));
      },
      texts);
  if (texts.size() != 1) return kUnsupported;
  auto name = required_name(*texts[0]->value);
  if (!name) return std::unexpected(name.error());
  if (body.children.size() == 3) return Participant{std::move(*name), ParticipantActivity::Unavailable, true, std::nullopt};
  if (body.children.size() != 5) return kUnsupported;
  const AxNode& speaking = body.children[3];
  const AxNode& hand = body.children[4];
  if (!is_group_with(speaking, "fui-Flex") || !is_group_with(hand, "fui-Flex")) return kUnsupported;
  std::optional<bool> raised = false;
  if (has_raised_hand_marker(item)) {
    raised = true;
  } else if (has_class(hand, "vdi-frame-occlusion")) {
    raised = std::nullopt;
  }
  const auto activity =
      has_class(speaking, "vdi-frame-occlusion") ? ParticipantActivity::Active : ParticipantActivity::Inactive;
  return Participant{std::move(*name), activity, false, raised};
}

// A tile with exactly one name box: the name is that box's one text.
Parsed<Participant> read_boxed_tile(const AxNode& tile, const AxNode& box, std::optional<bool> is_self) {
  std::vector<const AxNode*> texts;
  collect_in_subtree(box, [](const AxNode& n) { return is_text_node(n) && n.value.has_value(); }, texts);
  if (texts.size() != 1) return kUnsupported;
  auto name = required_name(*texts[0]->value);
  if (!name) return std::unexpected(name.error());
  if (is_self != false) return Participant{std::move(*name), ParticipantActivity::Unavailable, is_self, std::nullopt};
  const bool speaking = any_in_subtree(tile, [](const AxNode& n) { return is_group_with(n, "vdi-frame-occlusion"); });
  return Participant{std::move(*name), speaking ? ParticipantActivity::Active : ParticipantActivity::Inactive, false,
                     hand_raised_from_label(tile, *texts[0]->value)};
}

class WebTileReader {
 public:
  explicit WebTileReader(bool light_meeting) : light_meeting_(light_meeting) {}

  std::optional<ScanUnavailableReason> visit(const AxNode& node) {
    if (node.kind == AxNodeKind::AxImage || node.kind == AxNodeKind::AxMenuItem) {
      auto read = read_tile(node);
      if (!read) return read.error();
      if (*read) return add_participant(participants_, std::move(**read));
    }
    for (const AxNode& child : node.children) {
      if (auto failure = visit(child)) return failure;
    }
    return std::nullopt;
  }

  std::vector<Participant> take() { return std::move(participants_); }

 private:
  // A participant when the node is a tile, none when it is not.
  Parsed<std::optional<Participant>> read_tile(const AxNode& node) const {
    const bool dynamic = has_class(node, "vdi-dynamic-occlusion");
    if (node.kind == AxNodeKind::AxImage && !dynamic) return std::nullopt;
    const std::string_view label = label_of(node);
    const bool self_label = label.starts_with(kEnglishSelf) || label.starts_with(kChineseSelfShort);
    const std::optional<bool> is_self = dynamic == self_label ? std::optional<bool>(dynamic) : std::nullopt;
    std::vector<const AxNode*> boxes;
    collect_in_subtree(node, [](const AxNode& n) { return has_class(n, "vdi-occlusion"); }, boxes);
    if (boxes.size() > 1) return kUnsupported;
    if (boxes.size() == 1) return wrap(read_boxed_tile(node, *boxes[0], is_self));
    if (node.kind == AxNodeKind::AxImage && is_self == true) {
      auto name = self_name_from_label(label);
      if (!name) return std::unexpected(name.error());
      return Participant{std::move(*name), ParticipantActivity::Unavailable, true, std::nullopt};
    }
    if (!light_meeting_) return std::nullopt;
    const AxNode* body = light_meeting_body(node);
    if (!body) return std::nullopt;
    return wrap(read_light_meeting_tile(node, *body));
  }

  static Parsed<std::optional<Participant>> wrap(Parsed<Participant> read) {
    if (!read) return std::unexpected(read.error());
    return std::optional<Participant>(std::move(*read));
  }

  bool light_meeting_;
  std::vector<Participant> participants_;
};

}  // namespace

Parsed<std::vector<Participant>> parse_web_tiles(const AxNode& snapshot) {
  WebTileReader reader(snapshot.kind == AxNodeKind::LightMeetingDocument);
  if (auto failure = reader.visit(snapshot)) return std::unexpected(*failure);
  return reader.take();
}

}  // namespace quorvil::roster_reader
