// The to-dos grouped by file: the groups and their tokens, the agent's view of them, their
// signatures, membership and placement, the binding of a to-do to a file, the bound group's
// key and the order of a list by ids.
#include "todos/todo_groups.h"

#include <gtest/gtest.h>

namespace quorvil::todos {
namespace {

// Base fixture that the three helpers below build on. It leaves attribution, files, group key and
// the new-file flag at their defaults, which is the state that lands in GENERAL:
// grouped_todo("t4") gives the signature GENERAL::t4.
IpcTodoItem grouped_todo(std::string id, TodoStatus status = TodoStatus::Pending) {
  IpcTodoItem item;
  item.id = std::move(id);
  // Built from item.id because the parameter id has just been moved from. The expected views rely
  // on this text, for example "do t4".
  item.description = "do " + item.id;
  item.status = status;
  item.created_at = "2026-03-01T10:00:00+00:00";
  return item;
}
IpcTodoItem bound_to(std::string id, std::vector<std::string> files) {
  auto item = grouped_todo(std::move(id));
  item.attribution = TodoAttribution::File;
  item.target_files = std::move(files);
  return item;
}
// An absent group and an empty string stay different values in the item, so the cases can show
// that the grouping puts both under the same empty key.
IpcTodoItem waiting_in(std::string id, std::optional<std::string> group) {
  auto item = grouped_todo(std::move(id));
  item.attribution = TodoAttribution::NeedsFile;
  item.group_key = std::move(group);
  return item;
}
// Sets the flag and the attribution together. A case that needs target files as well adds them
// afterwards.
IpcTodoItem creating(std::string id) {
  auto item = grouped_todo(std::move(id));
  item.creates_new_file = true;
  item.attribution = TodoAttribution::NewFile;
  return item;
}

std::vector<std::string> ids_of(const std::vector<IpcTodoItem>& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item.id);
  return out;
}

// t1 names the file by full path and t2 by bare name, yet both are listed under F1. NEW and
// GENERAL are printed even when empty, and the last line has no newline after it.
TEST(TodoGroupsViewTest, TheSevenLineExampleByteForByte) {
  auto t1 = bound_to("t1", {"/docs/notes.docx"});
  t1.task_type = TaskType::Doc;
  t1.priority = TodoPriority::High;
  t1.description = "Fix the intro";
  auto t2 = bound_to("t2", {"notes.docx"});
  t2.task_type = TaskType::Doc;
  t2.priority = TodoPriority::Low;
  t2.status = TodoStatus::Completed;
  t2.description = "Add the figures";
  EXPECT_EQ(render_todo_list_view({t1, t2}, {"/docs/notes.docx"}),
            "F1 = notes.docx (attached)\n"
            "  [t1] pending | doc | high \u2014 Fix the intro\n"
            "  [t2] completed | doc | low \u2014 Add the figures\n"
            "NEW = to-dos that will create a new file\n"
            "  (no to-dos yet)\n"
            "GENERAL = unfiled to-dos (not executable until filed)\n"
            "  (no to-dos yet)");
}

TEST(TodoGroupsViewTest, GroupsTokensAndSignaturesOfEachList) {
  struct Case {
    const char* name;
    std::vector<std::string> attached;
    std::vector<IpcTodoItem> todos;
    std::vector<TodoGroupSignature> signatures;
    const char* view;  // empty: not compared
  };
  // Attached files take the first F numbers in attachment order, files known only through to-dos
  // follow, then NEW and GENERAL. In the third case other.xlsx belongs to the first to-do but
  // becomes F3, behind both attached files. A signature is the group's key, "::" and the ids
  // joined by commas. When two attached files share the name n.docx, a to-do bound to that bare
  // name joins neither and gets the key "unresolved:n.docx".
  const std::vector<Case> cases = {
      {"nothing", {}, {}, {{"NEW", "NEW::"}, {"GENERAL", "GENERAL::"}},
       "NEW = to-dos that will create a new file\n  (no to-dos yet)\n"
       "GENERAL = unfiled to-dos (not executable until filed)\n  (no to-dos yet)"},
      {"attached file without to-dos", {"/a/deck.pptx"}, {},
       {{"F1", "/a/deck.pptx::"}, {"NEW", "NEW::"}, {"GENERAL", "GENERAL::"}},
       "F1 = deck.pptx (attached)\n  (no to-dos yet)\n"
       "NEW = to-dos that will create a new file\n  (no to-dos yet)\n"
       "GENERAL = unfiled to-dos (not executable until filed)\n  (no to-dos yet)"},
      {"bare name joins the attached file, unattached file comes after",
       {"/a/deck.pptx", "/b/plan.docx"},
       {bound_to("t1", {"other.xlsx"}), bound_to("t2", {"deck.pptx"}), creating("t3"), grouped_todo("t4")},
       {{"F1", "/a/deck.pptx::t2"},
        {"F2", "/b/plan.docx::"},
        {"F3", "other.xlsx::t1"},
        {"NEW", "NEW::t3"},
        {"GENERAL", "GENERAL::t4"}},
       "F1 = deck.pptx (attached)\n  [t2] pending | general | medium \u2014 do t2\n"
       "F2 = plan.docx (attached)\n  (no to-dos yet)\n"
       "F3 = other.xlsx (NOT attached: its to-dos cannot run until the user attaches the file)\n"
       "  [t1] pending | general | medium \u2014 do t1\n"
       "NEW = to-dos that will create a new file\n  [t3] pending | general | medium \u2014 do t3\n"
       "GENERAL = unfiled to-dos (not executable until filed)\n  [t4] pending | general | medium \u2014 do t4"},
      {"one drive file attached twice", {"C:\\d\\a.docx", "C:/d/a.docx"}, {bound_to("t1", {"A.DOCX"})},
       {{"F1", "C:/d/a.docx::t1"}, {"NEW", "NEW::"}, {"GENERAL", "GENERAL::"}}, ""},
      {"two target files, one of them twice", {"/x/a.docx"}, {bound_to("t1", {"/x/a.docx", "b.xlsx", "a.docx"})},
       {{"F1", "/x/a.docx::t1"}, {"F2", "b.xlsx::t1"}, {"NEW", "NEW::"}, {"GENERAL", "GENERAL::"}}, ""},
      {"waiting to-dos by group key, none and empty alike", {},
       {waiting_in("t1", "deck.pptx"), waiting_in("t2", std::nullopt), waiting_in("t3", "")},
       {{"F1", "deck.pptx::t1"}, {"F2", "::t2,t3"}, {"NEW", "NEW::"}, {"GENERAL", "GENERAL::"}}, ""},
      {"ambiguous bare name", {"/a/n.docx", "/b/n.docx"}, {bound_to("t1", {"n.docx"})},
       {{"F1", "/a/n.docx::"}, {"F2", "/b/n.docx::"}, {"F3", "unresolved:n.docx::t1"}, {"NEW", "NEW::"},
        {"GENERAL", "GENERAL::"}},
       ""},
      {"a new file wins over its files", {"/a/x.docx"}, {[] {
                                                           // The files are added after creating() has set the
                                                           // new-file fields, so the item carries both claims.
                                                           // It is counted under NEW and F1 stays empty.
                                                           auto t = creating("t1");
                                                           t.target_files = std::vector<std::string>{"/a/x.docx"};
                                                           return t;
                                                         }()},
       {{"F1", "/a/x.docx::"}, {"NEW", "NEW::t1"}, {"GENERAL", "GENERAL::"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(todo_group_signatures(c.attached, c.todos), c.signatures);
    // Looks at the first character, so each row needs a string literal here, never a null pointer.
    if (*c.view) {
      EXPECT_EQ(render_todo_list_view(c.todos, c.attached), c.view);
    }
  }
}

// A signature holds ids and their order inside each group, so it changes when the grouping does
// and stays equal when only the text shown for a to-do changes.
TEST(TodoGroupsViewTest, SignaturesFollowTheGroupingNotTheWording) {
  const std::vector<std::string> attached = {"/a/x.docx"};
  const std::vector<IpcTodoItem> base = {bound_to("t1", {"/a/x.docx"}), bound_to("t2", {"/a/x.docx"}),
                                         grouped_todo("t3")};
  const auto before = todo_group_signatures(attached, base);

  auto reworded = base;
  // These four fields all appear in the rendered view, yet none of them may reach a signature.
  reworded[0].description = "other";
  reworded[0].status = TodoStatus::Completed;
  reworded[0].priority = TodoPriority::High;
  reworded[0].task_type = TaskType::Code;
  EXPECT_FALSE(group_signatures_differ(before, todo_group_signatures(attached, reworded)));

  auto removed = base;
  // Drops t3, which turns GENERAL::t3 into GENERAL::.
  removed.pop_back();
  auto swapped = base;
  // The same members in another order: F1 goes from t1,t2 to t2,t1, and that counts as a
  // difference.
  std::swap(swapped[0], swapped[1]);
  EXPECT_TRUE(group_signatures_differ(before, todo_group_signatures(attached, removed)));
  EXPECT_TRUE(group_signatures_differ(before, todo_group_signatures(attached, swapped)));
  // A newly attached file without to-dos still adds a group of its own, so the lists differ
  // although no to-do has moved.
  EXPECT_TRUE(group_signatures_differ(before, todo_group_signatures({"/a/x.docx", "/b/y.docx"}, base)));
  // A list that is only the beginning of the other also differs, so the comparison cannot stop at
  // the shorter length. Here just GENERAL is cut off.
  EXPECT_TRUE(group_signatures_differ(before, {before.begin(), before.end() - 1}));
}

TEST(TodoGroupsMembershipTest, EachRuleOfMembership) {
  const std::vector<std::string> attached = {"/a/x.docx", "C:\\d\\y.docx"};
  // Without to-dos the result is the two attached files followed by NEW and GENERAL, which fixes
  // the indexes 0 to 3 used below.
  const auto groups = build_todo_groups(attached, {});
  const auto& x = groups[0];
  const auto& y = groups[1];
  const auto& fresh = groups[2];
  const auto& unfiled = groups[3];
  auto with_files_and_new = creating("n");
  with_files_and_new.target_files = std::vector<std::string>{"/a/x.docx"};
  // A list that is present but empty, unlike an absent one. It must not count as a binding to a
  // file.
  auto empty_files = grouped_todo("e");
  empty_files.target_files = std::vector<std::string>{};
  struct Case {
    const char* name;
    IpcTodoItem todo;
    bool in_x, in_y, in_new, in_unfiled;
  };
  // The flags follow the groups x, y, NEW and GENERAL. A to-do that waits without a key is in none
  // of the four, because it belongs to a group with an empty key, and that group is not built
  // here. Bare names match regardless of case, as A.DOCX did above, while c:/d/Y.docx does not
  // match C:/d/y.docx.
  const std::vector<Case> cases = {
      {"bound by bare name", bound_to("1", {"x.docx"}), true, false, false, false},
      // A full path is compared as written: only the second file is x's.
      {"bound to a drive path in other case", bound_to("2", {"c:/d/Y.docx", "/a/x.docx"}), true, false, false, false},
      {"bound to the drive path", bound_to("3", {"C:/d/y.docx"}), false, true, false, false},
      {"waiting under the file's name", waiting_in("4", "y.docx"), false, true, false, false},
      {"waiting without a key", waiting_in("5", std::nullopt), false, false, false, false},
      {"new file with files", with_files_and_new, false, false, true, false},
      {"plain", grouped_todo("6"), false, false, false, true},
      {"empty file list", empty_files, false, false, false, true},
      {"group key without needs_file", [] {
         // The attribution stays at its default, so the key set next is ignored and the to-do
         // counts as unfiled.
         auto t = grouped_todo("7");
         t.group_key = "x.docx";
         return t;
       }(),
       false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The attached list is passed along with the group because a bare name depends on all attached
    // files: n.docx fits one of them only while no other has that name.
    EXPECT_EQ(todo_in_group(c.todo, x, attached), c.in_x);
    EXPECT_EQ(todo_in_group(c.todo, y, attached), c.in_y);
    EXPECT_EQ(todo_in_group(c.todo, fresh, attached), c.in_new);
    EXPECT_EQ(todo_in_group(c.todo, unfiled, attached), c.in_unfiled);
  }
}

TEST(TodoGroupsPlacementTest, EachGroupSetsItsFilingFields) {
  const std::vector<std::string> attached = {"/a/x.docx"};
  const auto groups = build_todo_groups(attached, {bound_to("t0", {"z.xlsx"})});
  // Guards the indexes stored in the cases. With fewer groups, groups[c.group] would read past the
  // end.
  ASSERT_EQ(groups.size(), 4u);  // x.docx, z.xlsx, NEW, GENERAL
  struct Case {
    std::size_t group;
    std::optional<TodoAttribution> attribution;
    bool creates;
    std::optional<std::vector<std::string>> files;
    std::optional<std::string> group_key;
    std::optional<std::string> spent_hint;
  };
  // Only a placement under an attached file binds the to-do: its old key old.docx becomes the
  // spent hint and replaces "kept". The unattached z.xlsx gets a key and no target files, so the
  // to-do waits for that file. NEW and GENERAL clear both key and files and leave the hint alone.
  const std::vector<Case> cases = {
      {0, TodoAttribution::File, false, std::vector<std::string>{"/a/x.docx"}, std::nullopt, "old.docx"},
      {1, TodoAttribution::NeedsFile, false, std::nullopt, "z.xlsx", "kept"},
      {2, TodoAttribution::NewFile, true, std::nullopt, std::nullopt, "kept"},
      {3, TodoAttribution::None, false, std::nullopt, std::nullopt, "kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(groups[c.group].token);
    // The to-do starts with a key, a hint and a file, so anything a placement forgets to clear
    // shows up below.
    auto todo = waiting_in("t1", "old.docx");
    todo.spent_hint = "kept";
    todo.target_files = std::vector<std::string>{"/q/old.docx"};
    place_todo_in_group(todo, groups[c.group]);
    EXPECT_EQ(todo.attribution, c.attribution);
    EXPECT_EQ(todo.creates_new_file, c.creates);
    EXPECT_EQ(todo.target_files, c.files);
    EXPECT_EQ(todo.group_key, c.group_key);
    EXPECT_EQ(todo.spent_hint, c.spent_hint);
    // Placement and membership must agree: a to-do just placed in a group has to be found there.
    EXPECT_TRUE(todo_in_group(todo, groups[c.group], attached));
  }
}

TEST(TodoGroupsBindingTest, BindingKeepsTheGroupKeyAsItsHint) {
  auto waiting = waiting_in("t1", "deck.pptx");
  waiting.spent_hint = "older";
  // Set on purpose beside the waiting state, to show that binding clears the flag.
  waiting.creates_new_file = true;
  bind_todo_to_file(waiting, "/a/deck.pptx");
  EXPECT_EQ(waiting.attribution, TodoAttribution::File);
  EXPECT_EQ(waiting.target_files, std::vector<std::string>{"/a/deck.pptx"});
  EXPECT_FALSE(waiting.creates_new_file);
  EXPECT_EQ(waiting.group_key, std::nullopt);
  // The group key replaces the older hint.
  EXPECT_EQ(waiting.spent_hint, "deck.pptx");

  // No group key this time, so there is nothing to turn into a hint and "earlier" survives. The
  // new file replaces both old ones and is not added to them.
  auto bound = bound_to("t2", {"/a/one.docx", "/a/two.docx"});
  bound.spent_hint = "earlier";
  bind_todo_to_file(bound, "/b/three.docx");
  EXPECT_EQ(bound.target_files, std::vector<std::string>{"/b/three.docx"});
  EXPECT_EQ(bound.spent_hint, "earlier");
  EXPECT_EQ(bound.status, TodoStatus::Pending);
}

// The key is the names joined by "|" with backslashes turned into slashes. The names are not
// sorted, so a.docx|b.xlsx and b.xlsx|a.docx are different keys.
TEST(TodoGroupsBindingTest, TargetFilesKeyKeepsOrderAndUnifiesSlashes) {
  EXPECT_EQ(target_files_key({"C:\\d\\a.docx", "b.xlsx"}), "C:/d/a.docx|b.xlsx");
  EXPECT_EQ(target_files_key({"C:\\d\\a.docx"}), target_files_key({"C:/d/a.docx"}));
  EXPECT_NE(target_files_key({"a.docx", "b.xlsx"}), target_files_key({"b.xlsx", "a.docx"}));
  EXPECT_EQ(target_files_key({}), "");
  // A single empty name adds no separator, so its key equals that of an empty list.
  EXPECT_EQ(target_files_key({""}), "");
}

TEST(TodoGroupsOrderTest, ListedIdsFirstTheRestInTheirOrder) {
  struct Case {
    std::vector<std::string> ids;
    std::vector<std::string> order;
  };
  // Ids missing from the list, such as "zz", are passed over. For {"a", "b", "a"} the position of
  // a is 2 and that of b is 1, so b comes first, and the unlisted c and d follow.
  const std::vector<Case> cases = {
      {{"c", "a"}, {"c", "a", "b", "d"}},
      {{}, {"a", "b", "c", "d"}},
      {{"zz", "d"}, {"d", "a", "b", "c"}},
      {{"a", "b", "a"}, {"b", "a", "c", "d"}},  // the last occurrence counts
      {{"d", "c", "b", "a"}, {"d", "c", "b", "a"}},
  };
  for (const auto& c : cases) {
    // Built anew for each case because order_todos_by_ids reorders the list in place.
    std::vector<IpcTodoItem> list = {grouped_todo("a"), grouped_todo("b"), grouped_todo("c"), grouped_todo("d")};
    order_todos_by_ids(list, c.ids);
    EXPECT_EQ(ids_of(list), c.order);
  }
  // Two to-dos of one id keep their relative order.
  std::vector<IpcTodoItem> twins = {grouped_todo("a"), grouped_todo("x"), grouped_todo("a")};
  // The twins share an id, so the description is the only way to tell which one came first.
  twins[0].description = "first";
  order_todos_by_ids(twins, {"x", "a"});
  EXPECT_EQ(ids_of(twins), (std::vector<std::string>{"x", "a", "a"}));
  EXPECT_EQ(twins[1].description, "first");
}

}  // namespace
}  // namespace quorvil::todos
