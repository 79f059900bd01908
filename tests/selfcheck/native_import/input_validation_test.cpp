// The native import case's inputs made and proven in a fresh root, through scripted children
// standing for the generator and the parser: every reason that ends the validation, and the
// readback's re-check.
#include "selfcheck/native_import/input_validation.h"

#include <gtest/gtest.h>

#include "host/native_import_selection.h"
#include "selfcheck/recording/native_import_inputs.h"
#include "selfcheck/recording/native_parser_run.h"
#include "sealed_case/ui_check_root_marker.h"
#include "support/run_task.h"
#include "support/scripted_native_children.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck::native_import {
namespace {

namespace fs = std::filesystem;

// Runs the validation directly on a root folder, without the command or an installed check state,
// so the exact reason codes are visible that the command folds into one message.
class InputValidationTest : public ::testing::Test {
 protected:
  // The root starts without its marker, as the validation must refuse an unmarked one; tests that
  // need a valid root call `mark` themselves.
  void SetUp() override { fs::create_directory(root); }

  void mark() {
    testing::write_file(root / std::string(sealed_case::kStandaloneUiMarker),
                        std::string(sealed_case::kStandaloneUiMarkerContent));
  }
  // The tails are shell text added to the generator's and the parser's commands. They start with "
  // && ", so they run after the child's normal work has succeeded and can then spoil its result.
  // Empty tails leave the children as they are.
  std::string validate(std::string generator_tail = "", std::string parser_tail = "") {
    const auto children = testing::scripted_native_children(std::move(generator_tail), std::move(parser_tail));
    const auto status = testing::run(validate_fresh_inputs(root, children), std::chrono::seconds(60));
    return status ? "ok" : status.error().message;
  }

  testing::TempDir dir;
  // `canonical` needs an existing path, so it is applied to the temporary folder and "check" is
  // added afterwards. `dir` must stay declared above, since members are initialised in that order.
  fs::path root = fs::canonical(dir.path()) / "check";
};

TEST_F(InputValidationTest, AFreshRootIsGeneratedSnapshottedAndParsed) {
  mark();
  ASSERT_EQ(validate(), "ok");
  EXPECT_TRUE(fs::is_directory(root / kNativeTmpFolder));
  EXPECT_EQ(testing::read_file(root / std::string(recording::kNativeParserRequestFile)),
            std::string(recording::kNativeParserRequest));
  // The readback check accepts the root that the validation just made, so the failures below come
  // from the changes made in between.
  EXPECT_TRUE(validate_readback_inputs(root));
  testing::write_file(host::native_input_paths(root)[3], "Drop reference 预算.pdX");
  EXPECT_EQ(validate_readback_inputs(root).error().message, "native_originals_changed");
  // Without the snapshot there is nothing to compare the inputs with, and the readback fails
  // instead of taking them as they are.
  fs::remove(root / std::string(recording::kNativeSnapshotFile));
  EXPECT_FALSE(validate_readback_inputs(root));
  // The root is not fresh any more.
  EXPECT_EQ(validate(), "native_inputs_must_be_fresh");
}

TEST_F(InputValidationTest, EachReasonEndsTheValidation) {
  // The `%s` prints the quoted JSON that follows it as it stands; the case's tail also names the
  // proof file to overwrite.
  const std::string proof = " && printf '%s' ";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    std::string generator_tail;
    std::string parser_tail;
    std::string code;
  };
  const auto marked = [](const fs::path& r) {
    testing::write_file(r / std::string(sealed_case::kStandaloneUiMarker), std::string(sealed_case::kStandaloneUiMarkerContent));
  };
  // Gives a marked root that already holds one named entry. The returned lambda captures by value
  // because it runs after this call has ended.
  const auto with = [&](const char* name, bool folder) {
    return [=](const fs::path& r) {
      marked(r);
      if (folder) fs::create_directory(r / name);
      else testing::write_file(r / name, "x");
    };
  };
  // The cases follow the order of the validation: marker, freshness, temporary folder, generator
  // and its proof, the exact inputs, the request, the parser's proof. A later case needs the
  // earlier stages to pass. A generator proof that is no JSON has its own code, apart from one
  // that reads well but has other content. In the last case the parser's proof is left as written,
  // so the changed input must be found by looking at the inputs.
  const std::vector<Case> cases = {
      {"an unmarked root", [](const fs::path&) {}, "", "", "native_root_invalid"},
      {"a reused root", with("native-inputs", true), "", "", "native_inputs_must_be_fresh"},
      {"a root with a snapshot", with("native-input-snapshot.json", false), "", "", "native_inputs_must_be_fresh"},
      {"a temporary folder already there", with("native-tmp", true), "", "", "native_tmp_not_fresh"},
      {"a failing generator", marked, " && exit 3", "", "native_child_failed"},
      {"no runtime proof", marked, " && rm native-fixture-runtime.json", "", "native_generator_proof_missing"},
      {"a runtime proof that is no JSON", marked, proof + "'{contained' > native-fixture-runtime.json", "",
       "native_generator_proof_invalid"},
      {"a runtime proof with an extra key", marked,
       proof + "'{\"contained\": true, \"formats\": 5, \"extra\": 1}' > native-fixture-runtime.json", "",
       "native_generator_not_contained"},
      {"a sixth input", marked, " && touch native-inputs/more.txt", "", "native_inputs_not_exact"},
      {"a request already placed", marked, " && touch native-parser-request", "", "native_parser_request_not_fresh"},
      {"a parser without a proof", marked, "", " && rm native-fixture-validation.json", "native_parser_proof_missing"},
      {"a parser proof of other content", marked, "",
       proof + "'{\"contained\": true, \"formats\": 4, \"structured\": true, \"unchanged\": true}' > "
               "native-fixture-validation.json",
       "native_parser_proof_invalid"},
      {"a parser that changes an input", marked, "", " && printf x >> 'native-inputs/Drop notes 预算.txt'",
       "native_parser_proof_invalid"},
  };
  for (const auto& c : cases) {
    // The root is rebuilt for each case, as the inputs of the last one would end the next with the
    // freshness code.
    fs::remove_all(root);
    fs::create_directory(root);
    c.prepare(root);
    EXPECT_EQ(validate(c.generator_tail, c.parser_tail), c.code) << c.what;
  }
  fs::remove_all(root);
  fs::create_directory(root);
  mark();
  // A factory that cannot supply children ends the validation with its own code, and before the
  // temporary folder is made, so the attempt leaves no such folder behind.
  ChildrenFor none = [](const fs::path&) -> core::Result<ValidationChildren> {
    return core::fail("native_python_not_contained");
  };
  EXPECT_EQ(testing::run(validate_fresh_inputs(root, none)).error().message, "native_python_not_contained");
  EXPECT_FALSE(fs::exists(root / kNativeTmpFolder));
}

TEST_F(InputValidationTest, AChildKilledMidwayLeavesARootTheNextValidationRefuses) {
  // `$$` is the shell's own process id, so the child dies by a signal instead of exiting with a
  // code. The first pair kills the generator, the second the parser.
  for (const auto& [generator_tail, parser_tail] :
       std::vector<std::pair<std::string, std::string>>{{" && kill -9 $$", ""}, {"", " && kill -9 $$"}}) {
    fs::remove_all(root);
    fs::create_directory(root);
    mark();
    EXPECT_EQ(validate(generator_tail, parser_tail), "native_child_failed");
    // Normal children do not help now: a half-finished root is refused, not resumed.
    EXPECT_EQ(validate(), "native_inputs_must_be_fresh");
  }
}

}  // namespace
}  // namespace quorvil::selfcheck::native_import
