/*
 * Recognises an approval by matching the message against fixed lists instead of searching it for
 * words, so one extra word makes it no approval. is_approval_phrase refuses doubtful characters
 * first, then lowercases, joins white space, strips closing marks and opening courtesies, and
 * needs the rest to match in full. parse_agent_action is as strict about a reply: one fenced
 * block, one JSON member, one of four names. export_kind maps such a name to the document it
 * exports.
 */
#include "chat/approval_phrases.h"

#include <array>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/json_strict.h"
#include "core/text.h"
#include "core/unicode_case.h"

namespace quorvil::chat {
namespace {

// At most one of these is dropped. They are compared after lowercasing, so entries must be lower
// case; an acknowledgement alone, such as "yes", approves nothing.
constexpr std::array<std::string_view, 14> kAcknowledgements = {
    "yes, ", "yes ", "ok, ", "ok ", "okay, ", "okay ", "sure, ", "sure ",
    "好的，", "好的,", "好，", "好,", "可以，", "可以,"};
constexpr std::array<std::string_view, 11> kWholeApprovals = {
    "execute", "do it", "run it", "go ahead", "execute now", "approve & execute", "go ahead and do it",
    "approve and execute", "go ahead and run it", "go ahead and execute", "i approve and execute"};
constexpr std::array<std::string_view, 6> kEnglishVerbs = {
    "execute", "run", "approve & execute", "approve and execute", "go ahead and execute", "go ahead and run"};
constexpr std::array<std::string_view, 14> kEnglishObjects = {
    "it", "the task", "the pending task", "the tasks", "these tasks", "the pending tasks", "all pending tasks",
    "all tasks", "the to-dos", "these to-dos", "the pending to-dos", "the todos", "these todos",
    "the pending todos"};
// Longest first, because the first match ends the search: with "请" ahead, "请帮我执行" would leave
// "帮我执行", which no verb begins.
constexpr std::array<std::string_view, 3> kChinesePoliteness = {"请帮我", "帮我", "请"};
constexpr std::array<std::string_view, 11> kChineseVerbs = {"执行", "运行", "跑", "批准并执行", "直接执行", "执行一下",
                                                            "现在执行", "确认执行", "开始执行", "同意执行", "通过并执行"};
constexpr std::array<std::string_view, 8> kChineseObjects = {"", "这些任务", "待办", "这些待办", "所有待办",
                                                             "所有待办任务", "待办任务", "这些待办任务"};
// Quotes, question marks and line breaks: U+2018/U+2019/U+201C/U+201D, U+300C..U+300F, U+FF1F.
constexpr std::array<std::string_view, 9> kRefusedSequences = {
    "\u2018", "\u2019", "\u201C", "\u201D", "\u300C", "\u300D", "\u300E", "\u300F", "\uFF1F"};

bool contains_refused_character(std::string_view message) {
  // The apostrophe also refuses contractions such as "don't". Searching by bytes works because an
  // ASCII byte never occurs inside a longer UTF-8 sequence.
  if (message.find_first_of("\n\r\"'?>`") != std::string_view::npos) return true;
  for (auto sequence : kRefusedSequences) {
    if (message.find(sequence) != std::string_view::npos) return true;
  }
  return false;
}

// Decodes one UTF-8 sequence at `pos`; an invalid or cut sequence counts as one byte that
// is no space.
std::uint32_t code_point_at(std::string_view text, std::size_t pos, std::size_t& length) {
  auto byte = static_cast<unsigned char>(text[pos]);
  length = 1;
  if (byte < 0x80) return byte;
  std::size_t extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
  // A stray continuation byte, or a sequence cut off by the end of the text, leaves the length at
  // 1, so the caller still moves forward.
  if (extra == 0 || pos + extra >= text.size()) return 0xFFFD;
  // Keeps the payload bits of the lead byte: for E3 80 80 that is 0xE3 & 0x0F = 3, and the two
  // shifts below make it 0x3000, the ideographic space.
  std::uint32_t value = byte & (0x3F >> extra);
  for (std::size_t i = 1; i <= extra; ++i) {
    auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return 0xFFFD;
    value = (value << 6) | (next & 0x3F);
  }
  length = extra + 1;
  return value;
}

bool is_unicode_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Splits at white space and joins the non-empty pieces with single spaces.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t length = 1;
    auto c = code_point_at(text, pos, length);
    if (is_unicode_space(c)) {
      pending_space = !out.empty();
    } else {
      if (pending_space) out.push_back(' ');
      pending_space = false;
      out.append(text.substr(pos, length));
    }
    pos += length;
  }
  return out;
}

std::string_view strip_closing_punctuation(std::string_view text) {
  // Repeats until a pass removes nothing, so a mixed run such as "!.!" goes whatever the order of
  // its marks.
  for (bool removed = true; removed;) {
    removed = false;
    for (std::string_view mark : {std::string_view("!"), std::string_view("."), std::string_view("\uFF01"),
                                  std::string_view("\u3002")}) {
      if (text.ends_with(mark)) {
        text.remove_suffix(mark.size());
        removed = true;
      }
    }
  }
  // The text has single spaces only; a space can be left before removed marks.
  while (text.ends_with(' ')) text.remove_suffix(1);
  return text;
}

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& list) {
  for (auto item : list) {
    if (text == item) return true;
  }
  return false;
}

bool is_english_verb_object(std::string_view text) {
  // The suffix is four bytes long; without it "run it now" is matched as "run it".
  if (text.ends_with(" now")) {
    if (is_english_verb_object(text.substr(0, text.size() - 4))) return true;
  }
  for (auto verb : kEnglishVerbs) {
    if (text.size() <= verb.size() + 1 || !text.starts_with(verb) || text[verb.size()] != ' ') continue;
    if (is_one_of(text.substr(verb.size() + 1), kEnglishObjects)) return true;
  }
  return false;
}

bool is_chinese_approval(std::string_view text) {
  for (auto prefix : kChinesePoliteness) {
    if (text.starts_with(prefix)) {
      text.remove_prefix(prefix.size());
      break;
    }
  }
  for (auto verb : kChineseVerbs) {
    // Goes on to later verbs when the rest is no object: "执行一下" fails under "执行" with "一下" left
    // over, then matches as a verb with the empty object.
    if (text.starts_with(verb) && is_one_of(text.substr(verb.size()), kChineseObjects)) return true;
  }
  return false;
}

}  // namespace

bool is_approval_phrase(std::string_view message) {
  // The limit counts bytes. The refusal has to see the message before collapsing turns line breaks
  // into spaces.
  if (message.size() > 256 || contains_refused_character(message)) return false;
  auto normalised = collapse_white_space(core::to_lower_unicode(message));
  std::string_view text = strip_closing_punctuation(normalised);
  // "Yes, please run the tasks now!" arrives here as "yes, please run the tasks now", loses "yes,
  // " and "please ", and passes as "run" with the object "the tasks".
  for (auto prefix : kAcknowledgements) {
    if (text.starts_with(prefix)) {
      text.remove_prefix(prefix.size());
      break;
    }
  }
  while (text.starts_with(' ')) text.remove_prefix(1);
  if (text.size() >= 7 && text.starts_with("please ")) text.remove_prefix(7);
  if (is_one_of(text, kWholeApprovals) || is_english_verb_object(text)) return true;
  return is_chinese_approval(text);
}

std::optional<std::string> parse_agent_action(std::string_view reply) {
  auto text = core::trim(reply);
  auto first_break = text.find('\n');
  if (first_break == std::string_view::npos) return std::nullopt;
  auto first_line = text.substr(0, first_break);
  if (first_line.ends_with('\r')) first_line.remove_suffix(1);
  // The opening line must match exactly and the closing fence must end the trimmed reply, so other
  // text around the block makes it no action.
  if (first_line != "```agent_action" || !text.ends_with("\n```")) return std::nullopt;
  auto body_end = text.size() - 4;  // the line feed before the closing fence
  // With nothing between the fences one line break serves both: in the shortest such reply both
  // positions are 15, and the length below would wrap.
  if (body_end <= first_break) return std::nullopt;
  auto body = core::trim(text.substr(first_break + 1, body_end - first_break - 1));
  if (!body.starts_with('{')) return std::nullopt;
  auto parsed = core::parse_json_unique_keys(body);
  if (!parsed) return std::nullopt;
  const core::Json* object = &*parsed;
  if (!object->is_object() || object->size() != 1 || !object->contains("type")) return std::nullopt;
  const auto& type = (*object)["type"];
  if (!type.is_string()) return std::nullopt;
  auto name = type.get<std::string>();
  if (name == "approve_and_execute" || name == "generate_summary" || name == "export_summary_docx" ||
      name == "export_transcript_docx") {
    return name;
  }
  return std::nullopt;
}

// Actions that export nothing, such as "generate_summary", give None, as do unknown names.
ExportKind export_kind(std::string_view action) {
  if (action == "export_summary_docx") return ExportKind::Summary;
  if (action == "export_transcript_docx") return ExportKind::Transcript;
  return ExportKind::None;
}

}  // namespace quorvil::chat
