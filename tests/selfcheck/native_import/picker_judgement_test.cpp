// The composer's file chooser in the native import check: each use counts as the expected one
// of its step or as one unexpected event, and the chosen paths are answered either way.
#include "selfcheck/native_import/picker_judgement.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/composer_file_choice.h"
#include "desktop/file_pickers.h"
#include "host/native_import_selection.h"
#include "sealed_case/ui_check_state.h"
#include "selfcheck/ui_check_report_file.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck::native_import {
namespace {

namespace fs = std::filesystem;

// Drives the composer's real file choice with a scripted panel in the registry, so admitting the
// call, answering the paths and judging them run together as they do for a page.
class PickerJudgementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::canonical(dir.path());
    fs::create_directories(root / host::kNativeInputsFolder);
    for (const auto& input : host::native_input_paths(root)) testing::write_file(input, input.filename().string());
    auto picker = std::make_shared<desktop::FilePickerState>();
    // The panel reads `chosen` when it opens, so a test sets it before each `pick`. The titles are
    // kept to show that the panel was opened.
    picker->answer_many = [this](const shell::FilePanel& panel) {
      panels.push_back(panel.title);
      return chosen;
    };
    states.manage(picker);
  }
  void TearDown() override { sealed_case::install_ui_check_state(std::nullopt); }

  // `calls_before` lets a case begin at the second or third pick without making the earlier ones.
  // The old reports are removed so that `report` cannot read one left by the previous case.
  void start(std::uint64_t step, std::uint64_t calls_before, bool readback = false) {
    sealed_case::UiCheckState state;
    state.data_root = root;
    state.fresh_readback = readback;
    state.native_import = sealed_case::NativeImportRecord{};
    state.native_import->step = step;
    state.native_import->picker_calls = calls_before;
    sealed_case::install_ui_check_state(state);
    fs::remove(root / kImportReportFile);
    fs::remove(root / kImportReadbackFile);
  }
  // Keeps the order of the indices as given, which lets a case choose the files in another order
  // than the inputs have.
  std::vector<fs::path> inputs(std::initializer_list<std::size_t> indices) const {
    std::vector<fs::path> paths;
    for (const std::size_t i : indices) paths.push_back(host::native_input_paths(root)[i]);
    return paths;
  }
  // The shell is null, since the scripted panel gives the answer. A failed pick is recorded and
  // gives a null JSON, so the remaining checks still run.
  core::Json pick(const std::string& label) {
    auto answer = testing::run(app::pick_composer_files(host::CallingWindow{label, "app://localhost/"}, {nullptr, &states}));
    EXPECT_TRUE(answer) << answer.error().message;
    return answer.value_or(core::Json());
  }
  sealed_case::NativeImportRecord record() const { return *sealed_case::ui_check_state()->native_import; }
  core::Json report() const {
    const auto file = sealed_case::ui_check_state()->fresh_readback ? kImportReadbackFile : kImportReportFile;
    return core::Json::parse(testing::read_file(root / file));
  }

  testing::TempDir dir;
  fs::path root;
  host::StateRegistry states;
  std::vector<fs::path> chosen;
  std::vector<std::string> panels;
};

TEST_F(PickerJudgementTest, EachUseIsTheExpectedOneOfItsStepOrOneUnexpectedEvent) {
  // `None` means that no flag may be set and that exactly one unexpected event must be counted.
  enum Flag { None, Selected, Cancelled, Multiselect };
  struct Case {
    const char* what;
    std::uint64_t step;
    std::uint64_t calls_before;
    const char* label;
    bool readback;
    std::vector<fs::path> chosen;
    Flag flag;
    std::uint64_t calls_after;
  };
  // Step 1 expects call 1 with the Word document, step 2 call 2 with nothing chosen, and step 5
  // call 3 with all five in whatever order. A wrong choice at one of these steps still uses up a
  // call, so two documents at the first pick go from 0 to 1. A pick at step 3, from the widget or
  // in the readback is unexpected but not counted, so the number stays.
  const std::vector<Case> cases = {
      {"the Word document at the first pick", 1, 0, "chatbot", false, inputs({0}), Selected, 1},
      {"the cancel at the second", 2, 1, "chatbot", false, {}, Cancelled, 2},
      {"all five at the third", 5, 2, "chatbot", false, inputs({4, 2, 0, 3, 1}), Multiselect, 3},
      {"two documents at the first pick", 1, 0, "chatbot", false, inputs({0, 1}), None, 1},
      {"the Word document again instead of the cancel", 2, 1, "chatbot", false, inputs({0}), None, 2},
      {"four of the five at the third", 5, 2, "chatbot", false, inputs({0, 1, 2, 3}), None, 3},
      {"the Word document as the second call", 1, 1, "chatbot", false, inputs({0}), None, 2},
      {"a pick while the case waits for the chat drop", 3, 2, "chatbot", false, inputs({0}), None, 2},
      {"a pick from the widget", 1, 0, "main", false, inputs({0}), None, 0},
      {"a pick in the readback", 1, 0, "chatbot", true, inputs({0}), None, 0},
  };
  for (const auto& c : cases) {
    start(c.step, c.calls_before, c.readback);
    chosen = c.chosen;
    const core::Json answer = pick(c.label);
    // The page gets the chosen paths even when the use was unexpected; the judgement shows up in
    // the record and the report.
    EXPECT_EQ(answer, desktop::chosen_paths_answer(c.chosen).value()) << c.what;
    const auto after = record();
    EXPECT_EQ(after.picker_selected, c.flag == Selected) << c.what;
    EXPECT_EQ(after.picker_cancelled, c.flag == Cancelled) << c.what;
    EXPECT_EQ(after.picker_multiselect, c.flag == Multiselect) << c.what;
    EXPECT_EQ(after.unexpected_events, c.flag == None ? 1u : 0u) << c.what;
    EXPECT_EQ(after.picker_calls, c.calls_after) << c.what;
    EXPECT_FALSE(after.picker_open) << c.what;
    // The judgement sets flags and never moves the case on; that is left to the page's observation
    // steps.
    EXPECT_EQ(after.step, c.step) << c.what;
    EXPECT_EQ(report()["pickerCalls"], c.calls_after) << c.what;
    EXPECT_EQ(report()["unexpectedEvents"], c.flag == None ? 1 : 0) << c.what;
  }
  // One title per case shows that the chooser opened even for the uses that were not counted.
  EXPECT_EQ(panels, std::vector<std::string>(cases.size(), "Select files"));
}

TEST_F(PickerJudgementTest, ASecondUseWhileTheChooserIsOpenIsUnexpectedAndNotJudged) {
  start(1, 0);
  // Admitting opens the use and gives its call number, which the judgement needs later. The two
  // halves are called by hand here to get a second use in between.
  const auto first = admit_picker_call("chatbot");
  ASSERT_EQ(first, 1u);
  // The refused use adds an event but leaves the first one open and its number valid, so the first
  // can still be judged as expected.
  EXPECT_FALSE(admit_picker_call("chatbot"));
  EXPECT_EQ(record().unexpected_events, 1u);
  EXPECT_TRUE(record().picker_open);
  const std::vector<std::string> word = {inputs({0})[0].string()};
  judge_picker_call(*first, word);
  EXPECT_TRUE(record().picker_selected);
  EXPECT_FALSE(record().picker_open);
  // A judgement that finds no open chooser is an unexpected event too.
  judge_picker_call(*first, word);
  // One event from the refused use and one from the judgement without an open chooser make 2,
  // while the call count stays at the single admitted use.
  EXPECT_EQ(record().unexpected_events, 2u);
  EXPECT_EQ(record().picker_calls, 1u);
}

TEST_F(PickerJudgementTest, OutsideTheNativeImportCheckTheChooserOnlyAnswers) {
  // Two documents would be an unexpected event at the first pick of a native import check, so a
  // judgement made here by mistake would leave a trace.
  chosen = inputs({0, 1});
  EXPECT_EQ(pick("chatbot"), desktop::chosen_paths_answer(chosen).value());
  EXPECT_FALSE(sealed_case::ui_check_state());
  sealed_case::UiCheckState chat_check;
  chat_check.data_root = root;
  sealed_case::install_ui_check_state(chat_check);
  EXPECT_EQ(pick("chatbot"), desktop::chosen_paths_answer(chosen).value());
  // A check without a native import record must come out of the pick exactly as it went in.
  EXPECT_EQ(*sealed_case::ui_check_state(), chat_check);
  EXPECT_FALSE(fs::exists(root / kImportReportFile));
  EXPECT_FALSE(fs::exists(root / kUiReportFile));
}

}  // namespace
}  // namespace quorvil::selfcheck::native_import
