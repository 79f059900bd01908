// The summary inputs' fingerprint: equal inputs give equal texts, a change to any one of the
// five inputs changes it, a missing action-items file is null, and a read error is told.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/json.h"
#include "support/meeting_fixture.h"
#include "todos/todo_store.h"
#include "workstream/summary_fingerprint.h"

namespace quorvil::workstream {
namespace summary_fingerprint_test {

namespace fs = std::filesystem;
using storage::SessionState;

// Checks summary_inputs_fingerprint, whose text is a JSON array of five elements, and
// summary_inputs_unchanged, which compares such a text with the meeting as it is now. Every test
// starts from a meeting whose action-items file holds an empty list, then edits the meeting's
// stored data and takes the fingerprint again. The first test looks at the array element by
// element, so that a change is seen in its own place and nowhere else; the other two cover a
// missing file and reads that fail.
class SummaryFingerprintTest : public sessions::MeetingStoreTest {
 protected:
  void SetUp() override {
    make_meeting("m1", SessionState::Completed);
    // Gives element 3 a hash to start from; without the file that element would be null.
    write(data("m1") / "all_action_items.json", "[]");
  }
  std::string fingerprint() {
    auto taken = summary_inputs_fingerprint(root(), "m1");
    // A function that returns a value cannot use ASSERT, so a failure is recorded here and the
    // caller gets an empty string.
    EXPECT_TRUE(taken) << taken.error().message();
    return taken ? *taken : std::string();
  }
};

TEST_F(SummaryFingerprintTest, EachInputChangesTheTextAndEqualInputsGiveEqualTexts) {
  // Four inputs of the untouched meeting hash as the text [] and the citations as {"items":[]}, so
  // the expected array repeats one hash four times and ends with another. The added quotes make
  // each hash a JSON string.
  const std::string empty_hash = "\"" + core::sha256_hex("[]") + "\"";
  const std::string first = fingerprint();
  EXPECT_EQ(first, fingerprint());
  EXPECT_EQ(first, "[" + empty_hash + "," + empty_hash + "," + empty_hash + "," + empty_hash + ",\"" +
                       core::sha256_hex(R"({"items":[]})") + "\"]");

  struct Change {
    const char* name;
    // Index in the fingerprint's array of the one element this change may alter.
    std::size_t element;
    std::function<void()> apply;
  };
  const std::vector<Change> changes{
      {"context file attached", 0,
       [&] {
         auto record = storage::load_session_metadata(root(), "m1").value();
         record.context_files.push_back("/tmp/brief.pdf");
         ASSERT_TRUE(storage::save_session_metadata(root(), record));
       }},
      {"correction note saved", 1,
       [&] {
         write(data("m1") / "user_correction_notes.json",
               R"([{"original":"Quorvel","corrected":"Quorvil","reason":"r","example_context":null}])");
       }},
      {"to-do added", 2,
       [&] { ASSERT_TRUE(todos::save_todos(root(), "m1", {todos::new_todo_item("t1", "Send the deck")})); }},
      {"action item saved", 3,
       [&] { write(data("m1") / "all_action_items.json", R"([{"description":"Call the vendor"}])"); }},
      {"action items file only reformatted", 3, [&] { write(data("m1") / "all_action_items.json", "[ ]"); }},
      {"citation bound", 4,
       [&] {
         write(data("m1") / "summary_citations.json",
               R"({"items":[{"bulletText":"Ship it.","lineIds":["l1"],"quotes":[]}]})");
       }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    // The changes pile up on one meeting, so the starting point is taken again in each round
    // instead of once before the loop.
    const auto before = core::parse_json(fingerprint()).value();
    change.apply();
    const auto after = core::parse_json(fingerprint()).value();
    for (std::size_t i = 0; i < 5; ++i) {
      if (i == change.element) {
        EXPECT_NE(before[i], after[i]);
      } else {
        EXPECT_EQ(before[i], after[i]);
      }
    }
    // The parsed arrays are turned back into compact text, which must count as the same
    // fingerprint: the state before the change no longer matches, the state after it does.
    EXPECT_EQ(summary_inputs_unchanged(core::to_compact_json(before), root(), "m1").value(), false);
    EXPECT_EQ(summary_inputs_unchanged(core::to_compact_json(after), root(), "m1").value(), true);
  }
}

TEST_F(SummaryFingerprintTest, AMissingActionItemsFileIsNullAndAnUnreadableOneIsItsError) {
  fs::remove(data("m1") / "all_action_items.json");
  EXPECT_TRUE(core::parse_json(fingerprint()).value()[3].is_null());

  // A directory under the file's name exists but cannot be read as a file, which separates a read
  // error from the missing file just checked.
  fs::create_directories(data("m1") / "all_action_items.json");
  auto unreadable = summary_inputs_fingerprint(root(), "m1");
  ASSERT_FALSE(unreadable);
  EXPECT_NE(unreadable.error().message().find("all_action_items.json"), std::string::npos)
      << unreadable.error().message();
}

TEST_F(SummaryFingerprintTest, AFailedReadIsTheError) {
  auto invalid = summary_inputs_fingerprint(root(), "../m1");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message(), "Invalid path: Invalid session ID");

  // Both texts are valid JSON of the wrong shape: the to-dos are a list and get an object, the
  // citations are an object and get a list.
  const std::vector<std::pair<const char*, const char*>> broken{{"todos.json", "{}"},
                                                                {"summary_citations.json", "[]"}};
  for (const auto& [file, text] : broken) {
    SCOPED_TRACE(file);
    write(data("m1") / file, text);
    EXPECT_FALSE(summary_inputs_fingerprint(root(), "m1"));
    // This tests the result itself, not a bool inside it: a failed read must come back as an error
    // and not as an answer of "changed".
    EXPECT_FALSE(summary_inputs_unchanged("[]", root(), "m1"));
    // Removed so that the next row fails because of its own file and not this one.
    fs::remove(data("m1") / file);
  }
}

}  // namespace summary_fingerprint_test
}  // namespace quorvil::workstream
