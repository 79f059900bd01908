/*
 * Pins the JSON text of remembered entries, the reader's leniency, and the fixed texts around the
 * vocabulary file. Entries go from structs through to_json to exact strings, then back through
 * read_entry, so a changed key, key order or null shows up as a text difference. A table then
 * separates the input shapes the reader accepts from those it answers with RecordFormError. The
 * last test fixes the template, the revisions, the text of a default State and the folder used
 * without an account. Nothing here touches the disk.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "memory/memory_entry.h"
#include "memory/memory_state.h"
#include "memory/vocabulary_file.h"
#include "support/temp_dir.h"

namespace quorvil::memory {
namespace {

namespace fs = std::filesystem;
using core::Json;

MemoryEntry read_entry(std::string_view text) { return memory_entry_from_json(Json::parse(text)); }

TEST(MemoryRecordsJsonTest, WrittenFormsKeepTheirKeysAndNulls) {
  const MemoryEntry plain{"Ada", MemoryEntryKind::Name, MemorySource::Manual, std::nullopt};
  EXPECT_EQ(to_json(plain).dump(), R"({"term":"Ada","kind":"name","source":"manual"})");
  EXPECT_EQ(read_entry(to_json(plain).dump()), plain);

  // Empty optionals are treated in two ways: item_id, recorded_at and last_edited are written as
  // null, while the meeting title, example, meaning and the empty alias list leave no key at all.
  MemoryEntry learned{"Kafka", MemoryEntryKind::Term, MemorySource::Terminology,
                      MemoryProvenance{MemoryOrigin{MemoryActor::Quorvil,
                                                    MeetingLocation{"s1", MeetingSection::Transcript, std::nullopt},
                                                    std::nullopt, std::nullopt},
                                       std::nullopt, std::nullopt, std::nullopt, {}}};
  EXPECT_EQ(to_json(learned).dump(),
            R"({"term":"Kafka","kind":"term","source":"terminology","provenance":{"added":{"actor":"quorvil",)"
            R"("location":{"kind":"meeting","session_id":"s1","section":"transcript","item_id":null},)"
            R"("recorded_at":null},"last_edited":null}})");
  EXPECT_EQ(read_entry(to_json(learned).dump()), learned);

  // A negative time must come back as the same number. With one alias the aliases key is now
  // written too, so this round trip covers a member the text above lacks.
  learned.provenance->added.recorded_at = -5;
  learned.provenance->aliases = {{"Kafca", "we use kafca"}};
  EXPECT_EQ(read_entry(to_json(learned).dump()), learned);
  EXPECT_EQ(to_json(learned)["provenance"]["added"]["recorded_at"], -5);
}

TEST(MemoryRecordsJsonTest, ReaderTolerancesAndRefusals) {
  struct Case {
    const char* json;
    bool readable;
  };
  const Case cases[] = {
      {R"({"term":"a","kind":"term","source":"manual","provenance":null})", true},
      {R"(["a","term","manual"])", true},
      {R"({"term":"a","kind":{"term":null},"source":"manual"})", true},
      {R"({"term":"a","kind":"term","source":"manual","x":1})", true},
      {R"({"term":"a","kind":"term","source":"manual","provenance":{"added":{"actor":"user",)"
       R"("location":{"kind":"memory","session_id":"x"}}}})",
       true},
      {R"({"term":"a","kind":"term","source":"manual","provenance":{"added":{"actor":"user",)"
       R"("location":{"session_id":"s","section":"todo","item_id":"i","kind":"meeting"}}}})",
       true},
      {R"({"term":"a","kind":"term","source":"manual","provenance":{"added":{"actor":"User",)"
       R"("location":{"kind":"memory"}}}})",
       false},
      {R"({"term":"a","kind":"term","source":"manual","provenance":{"added":{"actor":"user",)"
       R"("location":{"kind":"meeting","session_id":"s","section":"Todo"}}}})",
       false},
      {R"({"term":"a","kind":"term","source":"manual","provenance":{"added":{"actor":"user",)"
       R"("location":{"kind":"memory"}},"aliases":[{"term":"b"}]}})",
       false},
      {R"({"term":"a","kind":"term"})", false},
      {R"({"term":1,"kind":"term","source":"manual"})", false},
      {R"("a")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    if (c.readable) {
      EXPECT_NO_THROW(read_entry(c.json));
    } else {
      EXPECT_THROW(read_entry(c.json), RecordFormError);
    }
  }
  const auto memory = read_entry(R"({"term":"a","kind":"term","source":"manual","provenance":{"added":{"actor":"user",)"
                                 R"("location":{"kind":"memory","session_id":"x"}}}})");
  // The stray session_id does not turn the location into a meeting: kind alone picks the
  // alternative.
  EXPECT_TRUE(std::holds_alternative<MemoryLocation>(memory.provenance->added.location));
}

TEST(VocabularyTemplateTest, TemplateBytesRevisionsAndInitialState) {
  EXPECT_EQ(kVocabularyTemplate.size(), 355u);
  EXPECT_TRUE(kVocabularyTemplate.ends_with("## Names\n\n## Terms\n"));
  // No file and an empty file must have different revisions, otherwise a commit could not tell a
  // deleted vocabulary from an emptied one.
  EXPECT_EQ(vocabulary_revision(std::nullopt), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
  EXPECT_EQ(vocabulary_revision(std::string()), "4bf5122f344554c53bde2ebb8cd2b7e3d1600ad631c385a5d7cce23c7785459a");
  EXPECT_EQ(vocabulary_revision(std::string(kVocabularyTemplate)),
            "f3fa21848390d2bd6b60c0b210d9d20ac05c428e1fa6430a75971354b4397f58");
  // A default State is enabled, and each member is written even when empty or null.
  EXPECT_EQ(state_to_text(State{}),
            "{\n  \"version\": 1,\n  \"enabled\": true,\n  \"observed\": {},\n  \"meeting_additions\": {},\n"
            "  \"suppressed\": [],\n  \"notice\": null,\n  \"undo\": null,\n  \"pending\": null\n}");
  // Without an account the folder is still a fixed one: "default", two levels below "u0".
  EXPECT_EQ(memory_dir(std::nullopt).filename(), "default");
  EXPECT_EQ(memory_dir(std::nullopt).parent_path().parent_path().filename(), "u0");
}

}  // namespace
}  // namespace quorvil::memory
