// The to-do operations of an agent's reply: the block taken out of the reply (or the bare
// array of a reply without one), the shape test of that array, and the strict reader.
#include "todos/todo_ops.h"

#include <gtest/gtest.h>

#include <random>

namespace quorvil::todos {
namespace {

// A fenced block is taken as it stands, even if its body is not JSON. A bare array counts only if
// it passes the strict shape test and also reads as operations.
TEST(TodoOpsExtractTest, EachReplyGivesItsBlockAndVisibleText) {
  struct Case {
    const char* name;
    std::string reply;
    bool found;
    const char* ops_text;
    const char* visible_text;
  };
  // The text before and after the operations is trimmed and joined by one newline: "Done." and
  // "Anything else?" end up on two lines. An opened block that never closes gives nothing, and the
  // array inside it is not tried as a bare one. Of two blocks only the first is taken out, and the
  // second stays in the visible text.
  const std::vector<Case> cases = {
      {"only a block", "```todo_ops\n[{\"op\":\"remove\",\"id\":\"t1\"}]\n```", true,
       R"([{"op":"remove","id":"t1"}])", ""},
      {"prose around the block", "Done.\n\n```todo_ops\n[]\n```\n\nAnything else?", true, "[]",
       "Done.\nAnything else?"},
      {"unterminated block, bare array ignored", "Here:\n```todo_ops\n[{\"op\":\"remove\",\"id\":\"t1\"}]", false, "",
       ""},
      {"two blocks: the first", "A\n```todo_ops\n[1]\n```\nB\n```todo_ops\n[2]\n```", true, "[1]",
       "A\nB\n```todo_ops\n[2]\n```"},
      {"body not JSON", "```todo_ops not json at all```", true, "not json at all", ""},
      {"bare array", "I will remove it: [{\"op\": \"remove\", \"id\": \"t1\"}] ok?", true,
       R"([{"op": "remove", "id": "t1"}])", "I will remove it:\nok?"},
      {"bare array with an extra key", R"(see [{"op":"remove","id":"t1","note":"x"}])", false, "", ""},
      {"the same inside a block", "```todo_ops\n[{\"op\":\"remove\",\"id\":\"t1\",\"note\":\"x\"}]\n```", true,
       R"([{"op":"remove","id":"t1","note":"x"}])", ""},
      {"bare empty array", R"(nothing: [] "op")", false, "", ""},
      {"bracket and escaped quote inside a string", R"(x [{"op":"add","description":"a ] \" b","group":"F1"}] y)",
       true, R"([{"op":"add","description":"a ] \" b","group":"F1"}])", "x\ny"},
      {"array value before op", R"([{"group":["F1"],"op":"clear_group"}])", false, "", ""},
      {"bare array that does not read", R"([{"op":"remove","id":5}])", false, "", ""},
      {"bare array in array form", R"([["remove","t1"]] "op")", false, "", ""},
      {"no op at all", "just [1, 2] text", false, "", ""},
      {"bytes that are not UTF-8 stay as they are", "\xff Hi \xe2\x80\n```todo_ops []```", true, "[]",
       "\xff Hi \xe2\x80"},
      {"unicode white space trimmed", "\u3000Hi\u00a0\n```todo_ops\u2003[]\u2003```\u2028", true, "[]", "Hi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = extract_todo_ops(c.reply);
    ASSERT_EQ(got.has_value(), c.found);
    // The quick test must give the same answer as the full extraction for each reply.
    EXPECT_EQ(reply_has_todo_ops(c.reply), c.found);
    // Cases without operations have no texts to compare, and reading got would be invalid.
    if (!got) continue;
    EXPECT_EQ(got->ops_text, c.ops_text);
    EXPECT_EQ(got->visible_text, c.visible_text);
  }
  EXPECT_FALSE(reply_has_todo_ops(std::nullopt));
}

TEST(TodoOpsParseTest, ObjectAndArrayFormsReadStrictly) {
  // Both forms may be mixed in one array. In an object the keys come in any order, an unknown key
  // such as x is skipped, and null for an optional field reads as absent. "HIGH" stays as written,
  // since the reader does not check the value.
  auto ops = parse_todo_ops(R"([
    {"group":"F1","op":"add","description":"Draft","taskType":null,"priority":"HIGH","after":"t2","x":[1]},
    {"op":"edit","id":"t1","status":"completed"},
    ["remove","t3"],
    ["add","Slide","NEW"],
    {"op":"clear_group","group":"GENERAL"}
  ])");
  ASSERT_TRUE(ops) << ops.error().message;
  ASSERT_EQ(ops->size(), 5u);
  const auto& add = std::get<TodoOpAdd>((*ops)[0]);
  EXPECT_EQ(add.description, "Draft");
  EXPECT_EQ(add.group, "F1");
  EXPECT_EQ(add.task_type, std::nullopt);
  EXPECT_EQ(add.priority, "HIGH");
  EXPECT_EQ(add.after, "t2");
  EXPECT_EQ(std::get<TodoOpEdit>((*ops)[1]).status, "completed");
  EXPECT_EQ(std::get<TodoOpRemove>((*ops)[2]).id, "t3");
  // The array form lists the fields by position, and the optional ones at the end may be left out:
  // here "Slide" is the description and "NEW" the group.
  EXPECT_EQ(std::get<TodoOpAdd>((*ops)[3]).after, std::nullopt);
  EXPECT_EQ(std::get<TodoOpClearGroup>((*ops)[4]).group, "GENERAL");

  struct Refusal {
    const char* text;
    const char* error;  // a part of the reader's text
  };
  // Null is refused for the required description although it is accepted for taskType. The element
  // counts in the messages leave out the op itself: Add has five fields, Remove has one.
  const std::vector<Refusal> refusals = {
      {R"({"op":"remove","id":"t1"})", "expected a sequence"},
      {R"([{"id":"t1"}])", "missing field `op`"},
      {R"([{"op":"remove"}])", "missing field `id`"},
      {R"([{"op":"remove","id":"t1","id":"t2"}])", "duplicate field `id`"},
      {R"([{"op":"remove","op":"remove","id":"t1"}])", "duplicate field `op`"},
      {R"([{"op":"Remove","id":"t1"}])", "unknown variant `Remove`"},
      {R"([{"op":7,"id":"t1"}])", "invalid type"},
      {R"([{"op":"remove","id":5}])", "invalid type"},
      {R"([{"op":"add","description":null,"group":"F1"}])", "invalid type"},
      {R"([["add","only"]])", "struct variant TodoOp::Add with 5 elements"},
      {R"([["remove","t1","extra"]])", "struct variant TodoOp::Remove with 1 elements"},
      {R"([{"op":"remove","id":"t1"}] x)", ""},
      {R"(5)", "expected a sequence"},
      {R"([5])", "invalid type"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.text);
    auto read = parse_todo_ops(r.text);
    ASSERT_FALSE(read);
    // An empty expected text is found at position 0 of any message, so the row with trailing text
    // checks only that reading fails.
    EXPECT_NE(read.error().message.find(r.error), std::string::npos) << read.error().message;
  }
}

TEST(TodoOpsParseTest, DeepNestingIsRefusedNotRecursedInto) {
  // The brackets are balanced and sit under a key the reader would otherwise skip, so for
  // parse_todo_ops the depth of 100000 is the reason to refuse.
  std::string deep = R"([{"op":"remove","id":"t1","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}]";
  EXPECT_FALSE(parse_todo_ops(deep));
  EXPECT_FALSE(is_strict_todo_ops_array(deep));
  EXPECT_FALSE(extract_todo_ops("\"op\" " + deep).has_value());
}

// Looks only at op names and keys. An add without any fields passes, because missing fields are
// left to the reader, while an id on clear_group fails, as does the array form that the reader
// accepts.
TEST(TodoOpsShapeTest, OnlyKnownOpsWithTheirOwnKeys) {
  EXPECT_TRUE(is_strict_todo_ops_array(R"([{"op":"edit","id":1,"status":"x"}])"));  // types are the reader's
  EXPECT_TRUE(is_strict_todo_ops_array(R"([{"op":"clear_group","group":"F1"},{"op":"add"}])"));
  EXPECT_FALSE(is_strict_todo_ops_array(R"([])"));
  EXPECT_FALSE(is_strict_todo_ops_array(R"([{"op":"clear_group","id":"t1"}])"));
  EXPECT_FALSE(is_strict_todo_ops_array(R"([{"op":"move","id":"t1"}])"));
  EXPECT_FALSE(is_strict_todo_ops_array(R"([["remove","t1"]])"));
  EXPECT_FALSE(is_strict_todo_ops_array(R"([{"id":"t1"}])"));
  EXPECT_FALSE(is_strict_todo_ops_array(R"({"op":"remove"})"));
}

// Random replies made of fragments the scans react to: nothing crashes, a found block's texts
// are parts of the reply, and the reader answers every body.
TEST(TodoOpsFuzzTest, RandomRepliesNeverBreakTheExtractorOrTheReader) {
  const std::vector<std::string> pieces = {"```todo_ops", "```", "\"op\"", "[", "]", "{", "}", "\"", "\\", ":",
                                           ",", "\"add\"", "\"remove\"", "\"id\"", "\"t1\"", "null", " ", "\n",
                                           "text", "\u00e9", "\u2003", "\"group\"", "\"F1\""};
  // The fixed seed gives the same replies in each run, so a failure can be repeated.
  std::mt19937 random(20260319);
  for (int round = 0; round < 2000; ++round) {
    std::string reply;
    // From 0 to 39 pieces, so the empty reply is among the possible inputs.
    const auto length = random() % 40;
    for (unsigned i = 0; i < length; ++i) reply += pieces[random() % pieces.size()];
    const auto got = extract_todo_ops(reply);
    if (!got) continue;
    // The two texts are cut from the reply, and the one extra character allowed is the newline put
    // between the parts before and after the block.
    EXPECT_LE(got->ops_text.size() + got->visible_text.size(), reply.size() + 1) << reply;
    (void)parse_todo_ops(got->ops_text);
  }
}

}  // namespace
}  // namespace quorvil::todos
