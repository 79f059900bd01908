// Seeded mutations of a valid input for the fuzz loops of the summary readers: bytes inserted,
// removed, replaced or repeated, with a bias towards the bytes that matter to Markdown, JSON
// and reference tags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace quorvil::summary::testing {

class Mutator {
 public:
  // A char array, so that the length comes from the literal and the NUL byte does not end it.
  static constexpr char kMarkupByteArray[] = "<@>|\\/`[]()!*_#-:\"{},0aZ \n\r\t\x00\xc3\xff";
  static constexpr std::string_view kMarkupBytes{kMarkupByteArray, sizeof kMarkupByteArray - 1};

  // `bytes`: what is inserted or written over a byte besides random bytes.
  explicit Mutator(std::uint32_t seed, std::string_view bytes = kMarkupBytes) : m_random(seed), m_bytes(bytes) {}

  std::string mutate(std::string text) {
    for (int step = 0, steps = 1 + static_cast<int>(m_random() % 4); step < steps; ++step) {
      const std::size_t at = text.empty() ? 0 : m_random() % (text.size() + 1);
      switch (m_random() % 5) {
        case 0: text.insert(at, 1, m_bytes[m_random() % m_bytes.size()]); break;
        case 1:
          if (at < text.size()) text.erase(at, 1 + m_random() % 8);
          break;
        case 2:
          if (at < text.size()) text[at] = static_cast<char>(m_random() % 256);
          break;
        case 3:
          if (at < text.size()) text.insert(at, text.substr(at, 1 + m_random() % 40));
          break;
        default:
          if (at < text.size()) text[at] = m_bytes[m_random() % m_bytes.size()];
      }
    }
    return text;
  }
  std::size_t pick(std::size_t n) { return m_random() % n; }

 private:
  std::mt19937 m_random;
  std::string_view m_bytes;
};

}  // namespace quorvil::summary::testing
