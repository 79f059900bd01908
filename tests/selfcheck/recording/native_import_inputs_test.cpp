/*
 * Generates five import inputs under a temporary root, records them in a snapshot, then damages
 * one thing at a time and checks the verdict. The fixture only writes the inputs; a test calls
 * write_input_snapshot itself before it verifies or runs the parser, since both compare the files
 * with that record. The parser run leaves a progress file and, on success, a validation file, and
 * the tests read both to see how far it came. The last test needs no inputs: it starts small shell
 * commands to see how a child's end is judged.
 */
#include "selfcheck/recording/native_import_inputs.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "selfcheck/recording/native_parser_run.h"
#include "support/native_inputs.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Folds success and error into one string, so a failed comparison prints the error message itself.
std::string code_of(const core::Status& status) { return status ? "ok" : status.error().message; }

std::string hash_code(const fs::path& path) {
  auto hashed = hash_fixture_input(path);
  return hashed ? "ok" : hashed.error().message;
}

class NativeImportInputsTest : public ::testing::Test {
 protected:
  // The root is made canonical first, so no symlink in the temporary path can be mistaken for one
  // a test places among the inputs.
  void SetUp() override {
    root = fs::canonical(dir.path());
    auto made = testing::make_native_inputs(root);
    ASSERT_TRUE(made) << made.error().message;
  }
  fs::path input(std::size_t index) const { return host::native_input_paths(root)[index]; }
  // Keeps three outcomes apart: equal, different, and an error that stopped the comparison, which
  // comes back as its own message.
  std::string verdict() {
    auto verified = verify_input_snapshot(root);
    return verified ? (*verified ? "unchanged" : "changed") : verified.error().message;
  }

  testing::TempDir dir;
  fs::path root;
};

TEST_F(NativeImportInputsTest, TheGeneratorWritesTheFiveDocumentsWithTheDistributionsPythonAndTheCopysConverter) {
  EXPECT_EQ(core::Json::parse(testing::read_file(root / kNativeRuntimeFile)),
            (core::Json{{"contained", true}, {"formats", 5}}));
  EXPECT_EQ(fs::status(root / host::kNativeInputsFolder).permissions() & fs::perms::all, fs::perms::owner_all);
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(root / host::kNativeInputsFolder)) files += entry.is_regular_file();
  EXPECT_EQ(files, 5u);
  EXPECT_EQ(testing::read_file(input(4)), "QUORVILTXTFIRST42\n原始笔记\nQUORVILTXTLATE42\n");
  const std::string pdf = testing::read_file(input(3));
  EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);

  ASSERT_EQ(code_of(write_input_snapshot(root)), "ok");
  const std::string text = testing::read_file(root / kNativeSnapshotFile);
  const auto snapshot = core::Json::parse(text);
  ASSERT_EQ(snapshot.size(), 5u);
  // Parsing and dumping again must give the same bytes, so the file is indented by two and a
  // trailing line feed would fail here.
  EXPECT_EQ(text, snapshot.dump(2));
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(snapshot[i]["name"], std::string(host::kNativeInputNames[i]));
    EXPECT_EQ(snapshot[i]["bytes"], fs::file_size(input(i)));
    EXPECT_EQ(snapshot[i]["sha256"].get<std::string>().size(), 64u);
  }
  EXPECT_EQ(verdict(), "unchanged");

  // One changed byte; the inputs after it are not looked at.
  std::string first = testing::read_file(input(0));
  // Flipping the lowest bit of the last byte keeps the size, so only the hash can show the change.
  // The symlink placed at input 4 would by itself give native_input_not_regular; getting "changed"
  // proves the comparison ended at input 0.
  first.back() ^= 1;
  testing::write_file(input(0), first);
  fs::remove(input(4));
  fs::create_symlink(input(3), input(4));
  EXPECT_EQ(verdict(), "changed");
}

TEST_F(NativeImportInputsTest, AnInputOrSnapshotThatIsNotWhatWasWrittenIsRefused) {
  ASSERT_EQ(code_of(write_input_snapshot(root)), "ok");
  const auto copy = root / "copy.txt";
  fs::copy_file(input(4), copy);
  fs::remove(input(4));
  // The link leads to the same bytes the snapshot recorded, so the refusal is for the link and not
  // for the content.
  fs::create_symlink(copy, input(4));
  EXPECT_EQ(verdict(), "native_input_not_regular");
  fs::remove(input(4));
  testing::write_file(input(4), "");
  EXPECT_EQ(hash_code(input(4)), "native_input_size_invalid");
  // Exactly 4 MiB, 4194304 bytes, is already too large, just as zero bytes is too small.
  testing::write_file(input(4), std::string(4 * 1024 * 1024, 'x'));
  EXPECT_EQ(hash_code(input(4)), "native_input_size_invalid");
  // Putting the bytes back is enough to match again, although the file was deleted and rewritten
  // in between.
  fs::copy_file(copy, input(4), fs::copy_options::overwrite_existing);
  EXPECT_EQ(verdict(), "unchanged");

  auto entries = core::Json::parse(testing::read_file(root / kNativeSnapshotFile));
  // The five entries stay intact and only two change places, so the order of the snapshot is part
  // of what is checked.
  std::swap(entries[1], entries[2]);
  testing::write_file(root / kNativeSnapshotFile, entries.dump(2));
  EXPECT_EQ(verdict(), "native_snapshot_invalid");
  testing::write_file(root / kNativeSnapshotFile, std::string(32768, ' '));
  EXPECT_EQ(verdict(), "native_snapshot_invalid");

  // A folder standing at this name makes the snapshot write fail.
  fs::create_directory(root / ".native-input-snapshot.json.new");
  EXPECT_EQ(code_of(write_input_snapshot(root)), "report_write_failed");
}

// The parser run over the generated inputs: each converted by Debian's Python through the copy's
// converter and found to hold the words it was written with.
TEST_F(NativeImportInputsTest, TheParserRunConvertsTheFiveInputsWithTheContainedPythonOnly) {
  ASSERT_EQ(code_of(write_input_snapshot(root)), "ok");
  ASSERT_EQ(code_of(run_native_parser_fixture(root, "/usr/bin/python3")), "ok");
  EXPECT_EQ(core::Json::parse(testing::read_file(root / kNativeParserProgressFile)),
            (core::Json{{"index", 4}, {"phase", "complete"}}));
  const std::string validation = testing::read_file(root / kNativeValidationFile);
  EXPECT_EQ(validation, core::Json::parse(validation).dump(2));
  EXPECT_EQ(core::Json::parse(validation),
            (core::Json{{"contained", true}, {"formats", 5}, {"structured", true}, {"unchanged", true}}));

  // Any other interpreter is refused at the first input.
  fs::remove(root / kNativeValidationFile);
  // The link leads to the very interpreter accepted above, yet it is refused, so the path given
  // counts and not what it resolves to. The earlier validation file is removed first, so its
  // absence afterwards shows that the refused run wrote none.
  fs::create_symlink("/usr/bin/python3", root / "python3");
  EXPECT_EQ(code_of(run_native_parser_fixture(root, root / "python3")), "native_parser_not_contained");
  EXPECT_EQ(core::Json::parse(testing::read_file(root / kNativeParserProgressFile)),
            (core::Json{{"index", 0}, {"phase", "uncontained"}}));
  EXPECT_FALSE(fs::exists(root / kNativeValidationFile));

  // Inputs that differ from the snapshot are not converted.
  fs::remove(root / kNativeParserProgressFile);
  // One more line feed leaves every word in place but changes the bytes. No progress file appears,
  // so the check comes before the first conversion.
  testing::write_file(input(4), "QUORVILTXTFIRST42\n原始笔记\nQUORVILTXTLATE42\n\n");
  EXPECT_EQ(code_of(run_native_parser_fixture(root, "/usr/bin/python3")), "native_input_changed");
  EXPECT_FALSE(fs::exists(root / kNativeParserProgressFile));
}

TEST(NativeFixtureChildTest, AChildThatLeavesABackgroundProcessFailsAndAPlainFolderIsNoCopy) {
  testing::TempDir dir;
  auto command = owned_command("/bin/sh", dir.path());
  // The shell exits with 0 while its sleep goes on, so the exit status alone would count as
  // success. "sh" and "x" become $0 and $1, which the script does not use.
  add_four_args(command, "-c", "sleep 60 & exit 0", "sh", "x");
  EXPECT_EQ(code_of(testing::run(run_fixture_child(std::move(command), 30s), 60s)), "native_child_failed");
  auto slow = owned_command("/bin/sleep", dir.path());
  slow.spawn.argv.push_back("60");
  EXPECT_EQ(code_of(testing::run(run_fixture_child(std::move(slow), 100ms), 60s)), "native_child_timeout");

  auto python = resolve_contained_python(dir / "quorvil");
  ASSERT_FALSE(python);
  EXPECT_EQ(python.error().message, "native_bundle_invalid");
  EXPECT_EQ(resolve_contained_python("").error().message, "native_executable_missing");
}

}  // namespace
}  // namespace quorvil::selfcheck::recording
