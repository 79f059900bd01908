#include "core/net/sse.h"

#include <algorithm>
#include <cstdint>

#include "core/text.h"

namespace quorvil::core::net {
namespace {

constexpr std::string_view kLf2 = "\n\n";
constexpr std::string_view kCrLf2 = "\r\n\r\n";

// End (one past the separator) of the first complete block at or after `from`, or npos.
std::size_t find_block_end(std::string_view buffer, std::size_t from) {
  auto lf = buffer.find(kLf2, from);
  auto crlf = buffer.find(kCrLf2, from);
  auto lf_end = lf == std::string_view::npos ? std::string_view::npos : lf + kLf2.size();
  auto crlf_end = crlf == std::string_view::npos ? std::string_view::npos : crlf + kCrLf2.size();
  return std::min(lf_end, crlf_end);
}

bool is_unicode_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// The code point starting at `pos` of valid UTF-8 text, and its length.
std::pair<std::uint32_t, std::size_t> decode_at(std::string_view text, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1};
  if (lead < 0xE0) return {((lead & 0x1Fu) << 6) | (byte(pos + 1) & 0x3Fu), 2};
  if (lead < 0xF0) return {((lead & 0x0Fu) << 12) | ((byte(pos + 1) & 0x3Fu) << 6) | (byte(pos + 2) & 0x3Fu), 3};
  return {((lead & 0x07u) << 18) | ((byte(pos + 1) & 0x3Fu) << 12) | ((byte(pos + 2) & 0x3Fu) << 6) |
              (byte(pos + 3) & 0x3Fu),
          4};
}

// Trims white space in the Unicode sense at both ends of valid UTF-8 text.
std::string_view trim_unicode(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    auto [cp, len] = decode_at(text, start);
    if (!is_unicode_space(cp)) break;
    start += len;
  }
  std::size_t end = text.size();
  while (end > start) {
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    auto [cp, len] = decode_at(text, begin);
    if (!is_unicode_space(cp)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

std::optional<SseEvent> parse_event(std::string_view piece) {
  SseEvent event;
  std::vector<std::string_view> data_lines;
  while (true) {
    auto newline = piece.find('\n');
    auto line = piece.substr(0, newline);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("event:")) {
      event.event = std::string(trim_unicode(line.substr(6)));
    } else if (line.starts_with("data:")) {
      data_lines.push_back(trim_unicode(line.substr(5)));
    }
    if (newline == std::string_view::npos) break;
    piece.remove_prefix(newline + 1);
  }
  if (data_lines.empty()) return std::nullopt;
  for (std::size_t i = 0; i < data_lines.size(); ++i) {
    if (i > 0) event.data.push_back('\n');
    event.data.append(data_lines[i]);
  }
  return event;
}

void parse_block(std::string_view block, std::vector<SseEvent>& out) {
  // Line ends are made plain line feeds; a block without carriage returns is read as it is.
  std::string text;
  if (block.find('\r') != std::string_view::npos) {
    text.reserve(block.size());
    for (std::size_t i = 0; i < block.size(); ++i) {
      if (block[i] == '\r' && i + 1 < block.size() && block[i + 1] == '\n') continue;
      text.push_back(block[i]);
    }
    block = text;
  }
  std::string_view rest = block;
  while (true) {
    auto separator = rest.find(kLf2);
    if (separator == std::string_view::npos) break;  // the text after the last separator is dropped
    if (auto event = parse_event(rest.substr(0, separator))) out.push_back(std::move(*event));
    rest.remove_prefix(separator + kLf2.size());
  }
}

}  // namespace

SseDecoder::SseDecoder(std::size_t max_event_bytes) : m_max_event_bytes(max_event_bytes) {}

Result<std::vector<SseEvent>> SseDecoder::feed(std::string_view chunk) {
  m_buffer.append(chunk);
  std::vector<SseEvent> events;

  if (m_discarding) {
    auto end = find_block_end(m_buffer, 0);
    if (end == std::string_view::npos) {
      // Keep just enough to recognise a separator that straddles two chunks.
      m_buffer.erase(0, m_buffer.size() - std::min<std::size_t>(m_buffer.size(), kCrLf2.size() - 1));
      return events;
    }
    m_buffer.erase(0, end);
    m_discarding = false;
    m_scanned = 0;
  }

  std::size_t consumed = 0;
  while (true) {
    std::string_view pending = std::string_view(m_buffer).substr(consumed);
    std::size_t from = m_scanned > kCrLf2.size() - 1 ? m_scanned - (kCrLf2.size() - 1) : 0;
    auto end = find_block_end(pending, from);
    if (end == std::string_view::npos) {
      m_scanned = pending.size();
      break;
    }
    auto block = pending.substr(0, end);
    consumed += end;
    m_scanned = 0;
    if (block.size() > m_max_event_bytes) {
      m_buffer.erase(0, consumed);
      return fail("event_too_large");
    }
    if (!is_valid_utf8(block)) {
      m_buffer.erase(0, consumed);
      return fail("invalid_utf8");
    }
    parse_block(block, events);
  }
  m_buffer.erase(0, consumed);
  // Events completed in this call are handed out first; the oversized rest fails the next call.
  if (m_buffer.size() > m_max_event_bytes && events.empty()) {
    m_discarding = true;
    m_scanned = 0;
    m_buffer.erase(0, m_buffer.size() - (kCrLf2.size() - 1));
    return fail("event_too_large");
  }
  return events;
}

}  // namespace quorvil::core::net
