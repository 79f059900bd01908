// The events held for hidden windows, with the program's rule for the live lines.
#include "shell/waiting_events.h"

#include <gtest/gtest.h>

#include "live_transcription/transcript_line_payload.h"

namespace quorvil::shell {
namespace {

// Builds a payload from the meeting, the line's number, its text and whether it is final. The
// cases below vary these to decide which held line a new one replaces.
core::Json line(const char* session, int seq, const char* text, bool is_final) {
  return core::Json{{"sessionId", session}, {"seq", seq}, {"text", text}, {"isFinal", is_final}};
}

WaitingEvents program_rules() {
  return WaitingEvents({{"transcript:line", live_transcription::transcript_line_replaces}});
}

// Holds `payload` with its text as the page takes it.
bool hold(WaitingEvents& waiting, const char* label, const char* event, const core::Json& payload) {
  // Dumping gives JSON text, so a bare string keeps its quotes: plain is held as "plain".
  return waiting.hold(label, {event, payload.dump()});
}

// Each held event with the text of its payload.
std::vector<std::string> texts(const std::vector<HeldEvent>& held) {
  std::vector<std::string> out;
  for (const auto& event : held) {
    auto payload = core::Json::parse(event.text);
    // An object is shown by its text field, or by nothing if it has none. Other payloads are shown
    // as dumped, which is why the probe event is expected with quotes around plain.
    out.push_back(event.event + " " + (payload.is_object() ? payload.value("text", "") : payload.dump()));
  }
  return out;
}

TEST(WaitingEventsTest, AWindowHoldsItsLinesAsThePanelWouldFoldThem) {
  struct Case {
    const char* name;
    std::vector<core::Json> lines;
    std::vector<std::string> held;
  };
  // Taken together: a partial gives way to the next line of its meeting, whether that has the same
  // seq or a later one. A final line gives way only to one with its own seq. Lines of another
  // meeting, or payloads without the line fields, replace nothing.
  const std::vector<Case> cases = {
      {"a partial grows, then ends", {line("m1", 1, "He", false), line("m1", 1, "Hello", false), line("m1", 1, "Hello.", true)},
       {"transcript:line Hello."}},
      {"a partial followed by the next line", {line("m1", 1, "He", false), line("m1", 2, "Next", false)},
       {"transcript:line Next"}},
      {"final lines all stay", {line("m1", 1, "One.", true), line("m1", 2, "Two.", true), line("m1", 3, "Thr", false)},
       {"transcript:line One.", "transcript:line Two.", "transcript:line Thr"}},
      {"a final line corrected under its seq", {line("m1", 1, "One.", true), line("m1", 1, "Won.", true)},
       {"transcript:line Won."}},
      {"another meeting's line", {line("m1", 1, "He", false), line("m2", 1, "Other", false)},
       {"transcript:line He", "transcript:line Other"}},
      {"a payload that is no line", {line("m1", 1, "He", false), core::Json{{"text", "odd"}}},
       {"transcript:line He", "transcript:line odd"}},
  };
  for (const auto& c : cases) {
    // Each case gets its own instance, so nothing held by one can show up in the next.
    auto waiting = program_rules();
    ASSERT_TRUE(waiting.may_wait("transcript:line"));
    for (const auto& payload : c.lines) EXPECT_TRUE(hold(waiting, "chatbot", "transcript:line", payload)) << c.name;
    EXPECT_EQ(texts(waiting.release("chatbot")), c.held) << c.name;
    // Releasing hands the events over and empties the window's store, so a second release finds
    // nothing.
    EXPECT_TRUE(waiting.release("chatbot").empty()) << c.name;
  }
}

TEST(WaitingEventsTest, EachWindowKeepsItsOwnEventsInOrderUntilReleasedOrForgotten) {
  auto waiting = program_rules();
  // may_wait is false for an event without a rule, yet hold still accepts one, as the probe event
  // below shows. The caller has to ask first.
  EXPECT_FALSE(waiting.may_wait("session:state_changed"));
  EXPECT_TRUE(hold(waiting, "chatbot", "transcript:line", line("m1", 1, "One.", true)));
  EXPECT_TRUE(hold(waiting, "other", "transcript:line", line("m1", 1, "Elsewhere.", true)));
  // An event without a rule is kept as it is, after what came before it.
  EXPECT_TRUE(hold(waiting, "chatbot", "probe:event", "plain"));
  // This partial is replaced by the final line after it, although an event of another kind was
  // held in between.
  EXPECT_TRUE(hold(waiting, "chatbot", "transcript:line", line("m1", 2, "Tw", false)));
  EXPECT_TRUE(hold(waiting, "chatbot", "transcript:line", line("m1", 2, "Two.", true)));
  EXPECT_EQ(texts(waiting.release("chatbot")),
            (std::vector<std::string>{"transcript:line One.", "probe:event \"plain\"", "transcript:line Two."}));
  // Forgetting drops the held events without handing them out.
  waiting.forget("other");
  EXPECT_TRUE(waiting.release("other").empty());
}

// Past the limit the window's page is to take what it holds; a replaced line no longer counts.
TEST(WaitingEventsTest, AWindowHoldsUpToItsLimit) {
  const auto text_size = [](const core::Json& payload) { return payload.dump().size(); };
  const auto partial = line("m1", 1, "Hel", false);
  const auto final_line = line("m1", 1, "Hello.", true);
  // The limit is exactly the size of two final payloads: 57 bytes for "Hello." and 56 for "Next.",
  // 113 together.
  WaitingEvents waiting({{"transcript:line", live_transcription::transcript_line_replaces}},
                        text_size(final_line) + text_size(line("m1", 2, "Next.", true)));
  // At 55 bytes each, fifty partials would come to 2750 if they all counted. Each replaces the one
  // before, so the total stays at 55.
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(hold(waiting, "chatbot", "transcript:line", partial));
  EXPECT_TRUE(hold(waiting, "chatbot", "transcript:line", final_line));
  // This brings the total to exactly 113, which still counts as within the limit.
  EXPECT_TRUE(hold(waiting, "chatbot", "transcript:line", line("m1", 2, "Next.", true)));
  // False does not mean refused: the line is kept, and the release below returns all three. It
  // tells the caller that the window is now over its limit.
  EXPECT_FALSE(hold(waiting, "chatbot", "transcript:line", line("m1", 3, "Over.", true)));
  EXPECT_EQ(waiting.release("chatbot").size(), 3u);
  // The release also reset the size, so holding starts again from zero.
  EXPECT_TRUE(hold(waiting, "chatbot", "transcript:line", line("m1", 4, "Again.", true)));
}

}  // namespace
}  // namespace quorvil::shell
