// How deep the arrays and objects of a JSON text may nest. The copies, writers and walks of a
// document go one call deeper at each level, so a text of a hundred thousand brackets from a
// server, a peer, a file or a page would run a thread out of stack. Every parse of such text
// goes through here (core::parse_json and read_json_file among them) and refuses one nested
// deeper than the bound. The bound is far above any document the program reads and far below
// what a thread's stack holds: with the sanitizers' frames a level of an array costs about
// 2.4 KB to write out, so 256 levels take some 600 KB, where the program's threads have 8 MiB
// and the smallest (the participant reader's input thread) 2 MiB.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json_value.h"

namespace quorvil::core {

inline constexpr std::size_t kJsonMaxDepth = 256;

// "recursion limit exceeded: more than 256 nested arrays or objects"
std::string json_too_deep_message(std::size_t limit = kJsonMaxDepth);

// The arrays and objects a parser's events have opened and not yet closed, for a handler of
// those events that builds a document of its own.
class JsonDepthCount {
 public:
  // False, and remembered, when this one would pass the bound: the handler then stops the parse.
  bool open() {
    if (m_depth == kJsonMaxDepth) {
      m_exceeded = true;
      return false;
    }
    ++m_depth;
    return true;
  }
  void close() { --m_depth; }
  bool exceeded() const { return m_exceeded; }

 private:
  std::size_t m_depth = 0;
  bool m_exceeded = false;
};

// Whether comments (// and /* */) in the text are passed over or are a syntax error.
enum class JsonComments { Refused, Skipped };

// The document the library reads from `text`, as its own parse gives it (J is Json or the
// library's plain nlohmann::json), or that parse's message; nesting deeper than kJsonMaxDepth
// fails with json_too_deep_message().
template <class J>
Result<J> parse_json_bounded(std::string_view text, JsonComments comments = JsonComments::Refused);
// The same with a discarded value for every failure, as the library's parse without exceptions.
template <class J>
J parse_json_bounded_or_discarded(std::string_view text, JsonComments comments = JsonComments::Refused);

}  // namespace quorvil::core
