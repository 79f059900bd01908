// Which picked or dropped paths count as exactly some of the five native inputs.
#include "host/native_import_selection.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvil::host {
namespace {

namespace fs = std::filesystem;

TEST(NativeImportSelectionTest, ThePathsArePlacedUnderTheRootInFixtureOrder) {
  const auto paths = native_input_paths("/check");
  EXPECT_EQ(paths[0], fs::path("/check/native-inputs/Picker document 预算.docx"));
  EXPECT_EQ(paths[4], fs::path("/check/native-inputs/Drop notes 预算.txt"));
}

TEST(NativeImportSelectionTest, OnlyTheCanonicalRegularInputsNamedByTheIndicesEachOncePass) {
  testing::TempDir dir;
  // The temp folder may itself be reached through a link. Without canonical here, the paths built
  // below would not be canonical and the two passing cases would fail too.
  const fs::path root = fs::canonical(dir.path());
  const auto inputs = native_input_paths(root);
  fs::create_directories(root / kNativeInputsFolder);
  for (const auto& input : inputs) testing::write_file(input, input.filename().string());
  // Both links lead to real inputs, so the cases that use them can fail only for the way the path
  // gets there, not for what it reaches.
  fs::create_symlink(inputs[2], root / "slides link.pptx");
  fs::create_directory_symlink(root / kNativeInputsFolder, root / "linked-inputs");
  const auto text = [&](std::size_t index) { return inputs[index].string(); };
  const std::string linked_dir = (root / "linked-inputs" / kNativeInputNames[3]).string();
  // operator/ keeps the "." as a component of its own, so this string names the input at index 3
  // but differs from its canonical spelling.
  const std::string dotted = (root / kNativeInputsFolder / "." / kNativeInputNames[3]).string();

  struct Case {
    const char* what;
    std::vector<std::string> selected;
    std::vector<std::size_t> expected;
    bool passes;
  };
  // The order of a selection is free, its length and members are not: {1, 1, 2} has the three
  // entries that {1, 2, 3} asks for and still fails, because 3 is not met. Index 5 is one past the
  // last of the five inputs and must be refused, not looked up.
  const std::vector<Case> cases = {
      {"the three chat inputs in another order", {text(3), text(1), text(2)}, {1, 2, 3}, true},
      {"the notes file on its own", {text(4)}, {4}, true},
      {"two of the three", {text(1), text(2)}, {1, 2, 3}, false},
      {"the three and the notes", {text(1), text(2), text(3), text(4)}, {1, 2, 3}, false},
      {"one input twice with another", {text(1), text(1), text(2)}, {1, 2, 3}, false},
      {"the notes where the chat inputs belong", {text(4)}, {1}, false},
      {"the chat inputs where the notes belong", {text(1), text(2), text(3)}, {4}, false},
      {"a link to an input", {text(1), (root / "slides link.pptx").string(), text(3)}, {1, 2, 3}, false},
      {"a path through a linked folder", {text(1), text(2), linked_dir}, {1, 2, 3}, false},
      {"a path that is not canonical", {text(1), text(2), dotted}, {1, 2, 3}, false},
      {"an index past the inputs", {text(4)}, {5}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_native_import_fixture_selection(root, c.selected, c.expected), c.passes) << c.what;
  }

  // An input replaced by a folder of its name, or gone, never passes.
  fs::remove(inputs[4]);
  EXPECT_FALSE(is_native_import_fixture_selection(root, std::vector{text(4)}, std::vector<std::size_t>{4}));
  // The path exists again and is spelled as before, so only the test for a regular file can refuse
  // it.
  fs::create_directory(inputs[4]);
  EXPECT_FALSE(is_native_import_fixture_selection(root, std::vector{text(4)}, std::vector<std::size_t>{4}));
}

}  // namespace
}  // namespace quorvil::host
