/*
 * Checks how the memory state is parsed, filled in, written and bounded. The first two tests work
 * on text alone, through state_from_text and state_to_text: one sorts inputs into readable and
 * refused, the other shows which members may be absent and how they look when written back. The
 * last test goes through state.json in a temporary folder and covers the size limit, symbolic
 * links and a missing file. Its steps build on one another, since each leaves the file in the
 * condition the next one starts from.
 */
#include "memory/memory_state.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/json_depth.h"
#include "support/temp_dir.h"

namespace quorvil::memory {
namespace {

namespace fs = std::filesystem;

TEST(MemoryStateReadTest, ReadCases) {
  struct Case {
    const char* name;
    std::string text;
    bool readable;
  };
  const std::string entry = R"({"term":"Ada","kind":"name","source":"manual"})";
  // An unknown member nested so that the whole text is `depth` arrays and objects deep.
  auto nested_member = [](std::size_t depth) {
    // The outer object is one level and the arrays supply the other depth - 1. For a depth of 3
    // the text is {"version":1,"colour":[[]]}.
    return R"({"version":1,"colour":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  // Version must be present and equal to 1; the other top-level members may be missing. The array
  // form takes exactly the eight members in order, so a ninth value is refused. A repeated key is
  // refused where keys are field names, as in the state or an entry, but accepted in a map such as
  // observed, where keys are data. Unknown keys are skipped, yet still count towards the nesting
  // bound.
  const Case cases[] = {
      {"empty object", "{}", false},
      {"only version", R"({"version":1})", true},
      {"version 2", R"({"version":2})", false},
      {"trailing comma", R"({"version":1,})", false},
      {"second value", R"({"version":1} {})", false},
      {"white space around", " \n{\"version\":1}\n ", true},
      {"second enabled", R"({"version":1,"enabled":true,"enabled":false})", false},
      {"unknown key", R"({"version":1,"colour":"red"})", true},
      {"unknown key at the nesting bound", nested_member(core::kJsonMaxDepth), true},
      {"unknown key nested past the bound", nested_member(core::kJsonMaxDepth + 1), false},
      {"unknown key nested 100,000 deep", nested_member(100'000), false},
      {"array form", R"([1,true,{},{},[],null,null,null])", true},
      {"nine values", R"([1,true,{},{},[],null,null,null,null])", false},
      {"map repeats a key", R"({"version":1,"observed":{"Ada":)" + entry + R"(,"Ada":)" + entry + "}}", true},
      {"entry repeats a key", R"({"version":1,"observed":{"Ada":{"term":"Ada","term":"B","kind":"name","source":"manual"}}})",
       false},
      {"negative count", R"({"version":1,"meeting_additions":{"s":-1}})", false},
      {"fractional count", R"({"version":1,"meeting_additions":{"s":1.5}})", false},
      {"text for a boolean", R"({"version":1,"enabled":"yes"})", false},
      {"notice without terms", R"({"version":1,"notice":{"id":"x"}})", false},
      {"undo without after", R"({"version":1,"undo":{"observed":{},"suppressed":[]}})", false},
      {"pending without before", R"({"version":1,"pending":{"after":"a","observed":{},"suppressed":[]}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = state_from_text(c.text);
    EXPECT_EQ(state.has_value(), c.readable);
    // error() may only be called on a result without a value, so a case wrongly read as valid must
    // not get here. The check above has already reported it.
    if (!c.readable && !state) {
      EXPECT_EQ(state.error(), MemoryIssue::ReadFailed);
    }
  }
  auto minimal = state_from_text(R"({"version":1})");
  // A missing enabled reads as false, although a State built in code starts as true. Text that
  // leaves the switch out therefore means off.
  EXPECT_FALSE(minimal->enabled);
  EXPECT_EQ(*minimal, (State{1, false, {}, {}, {}, std::nullopt, std::nullopt, std::nullopt}));
}

TEST(MemoryStateReadTest, MissingOptionalMembersAreWrittenBack) {
  auto state = state_from_text(
      R"({"version":1,"suppressed":["b","a","a"],"notice":{"id":"n","terms":["Ada"]},)"
      R"("undo":{"after":"r","observed":{},"suppressed":[]},)"
      R"("pending":{"before":"x","after":"y","observed":{},"suppressed":[]}})");
  ASSERT_TRUE(state);
  // Suppressed keys form a sorted set: b, a, a becomes a, b.
  EXPECT_EQ(state->suppressed, (EntryKeys{"a", "b"}));
  EXPECT_EQ(state->notice->session_id, std::nullopt);
  EXPECT_EQ(state->undo->raw, std::nullopt);
  EXPECT_TRUE(state->undo->suppress_on_undo.empty());
  EXPECT_TRUE(state->pending->meeting_additions.empty());
  // Members absent from the input are written out explicitly as null or an empty list, and reading
  // that text again gives an equal state.
  const std::string text = state_to_text(*state);
  EXPECT_NE(text.find("\"sessionId\": null"), std::string::npos);
  EXPECT_NE(text.find("\"raw\": null"), std::string::npos);
  EXPECT_NE(text.find("\"suppress_on_undo\": []"), std::string::npos);
  EXPECT_EQ(state_from_text(text), state);
}

TEST(MemoryStateFileTest, LimitsLinksAndAbsence) {
  testing::TempDir dir;
  // A missing file is not an error. It reads as the default state, and reading does not create it.
  EXPECT_EQ(read_memory_state(dir.path()), State{});
  EXPECT_FALSE(fs::exists(dir / "state.json"));

  std::string padded = R"({"version":1})";
  // The JSON takes 13 bytes, so 1,048,563 spaces bring the file to exactly the limit. Trailing
  // spaces are valid, which leaves size as the only thing tested; one more space makes it
  // Oversized.
  testing::write_file(dir / "state.json", padded + std::string(1'048'576 - padded.size(), ' '));
  EXPECT_TRUE(read_memory_state(dir.path()));
  testing::write_file(dir / "state.json", padded + std::string(1'048'577 - padded.size(), ' '));
  EXPECT_EQ(read_memory_state(dir.path()).error(), MemoryIssue::Oversized);

  testing::write_file(dir / "real.json", padded);
  fs::remove(dir / "state.json");
  // The link points to content that would read well by itself, so the refusal can only come from
  // the link.
  fs::create_symlink(dir / "real.json", dir / "state.json");
  EXPECT_EQ(read_memory_state(dir.path()).error(), MemoryIssue::ReadFailed);
  fs::remove(dir / "state.json");

  ASSERT_TRUE(write_memory_state(dir.path(), State{}));
  const std::string before = testing::read_file(dir / "state.json");
  State huge;
  // The key alone fills the whole limit, and the JSON around it goes over. The write has to fail
  // before it replaces the file, which is why the earlier bytes are compared afterwards.
  huge.suppressed.insert(std::string(1'048'576, 'k'));
  EXPECT_EQ(write_memory_state(dir.path(), huge).error(), MemoryIssue::Oversized);
  EXPECT_EQ(testing::read_file(dir / "state.json"), before);
}

}  // namespace
}  // namespace quorvil::memory
