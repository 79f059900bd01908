// The job-profile document as the product server sends it, in its object and array forms, and
// the resolved profile's JSON forms.
#include "sidecars/job_profiles.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace quorvil::sidecars {
namespace {

// The required members of a profile without their braces, so that a test can wrap them as they
// are, add a field after a comma or cut one out. The last field carries no trailing comma, and the
// cutting and adding below count on that.
constexpr std::string_view kRequired =
    R"("model":"gpt-6-sol","channel_id":7,"protocol":"responses","image_input":true,"tool_use":false,)"
    R"("context_window":128000,"output_limit":8192)";

// Takes the profile as a finished JSON value, so an object with its braces or an array both fit.
// The doubled braces are fmt's escape for one literal brace; a single one would be read as a
// placeholder.
std::string document_with_profile(std::string_view profile) {
  return fmt::format(R"({{"schema_version":1,"version":"{}","profiles":{{"meeting_summary":{}}}}})",
                     std::string(64, 'a'), profile);
}

TEST(JobProfileDocumentTest, OptionalProfileFieldsTakeTheirDefaultsAndAreWrittenBack) {
  // In "{{{}}}" the outer pairs become one literal brace each and the inner pair takes the
  // argument, which makes the bare members an object.
  auto document = parse_job_profile_document(document_with_profile(fmt::format("{{{}}}", kRequired)));
  ASSERT_TRUE(document) << document.error().message;
  const Profile& profile = document->profiles.at("meeting_summary");
  EXPECT_EQ(profile.reasoning_effort, "");
  EXPECT_TRUE(profile.supported_reasoning.empty());
  EXPECT_TRUE(profile.supported_generation.empty());
  EXPECT_TRUE(profile.generation.is_null());
  EXPECT_EQ(profile.channel_type, std::nullopt);
  EXPECT_EQ(profile.resolved_model, std::nullopt);

  // The members are filled by position: version, job, profile, relay base.
  ResolvedJobProfile resolved{
      document->version, "meeting_summary", profile,
      "https://server.example/api/model-job-relay/" + document->version + "/meeting_summary/v1"};
  // Compared as text and not as parsed JSON, so the order of the members counts too. Fields that
  // were absent on reading are written out: null for the optional ones and the generation, an
  // empty string for the effort, [] for the lists.
  EXPECT_EQ(job_profile_json_text(resolved),
            fmt::format(R"({{"version":"{0}","job":"meeting_summary","profile":{{"model":"gpt-6-sol",)"
                        R"("resolved_model":null,"channel_type":null,"channel_id":7,"protocol":"responses",)"
                        R"("image_input":true,"tool_use":false,"reasoning_effort":"","supported_reasoning":[],)"
                        R"("supported_generation":[],"generation":null,"context_window":128000,"output_limit":8192}},)"
                        R"("relay_base":"https://server.example/api/model-job-relay/{0}/meeting_summary/v1"}})",
                        std::string(64, 'a')));
}

TEST(JobProfileDocumentTest, ArrayFormsReadLikeObjects) {
  // The positions follow the member order of the JSON text in the test above: 3 is the channel
  // type, 9 the channel id, 8192 the context window and 1024, last, the output limit. Moving a
  // field in the profile shifts the meaning of the values here.
  const std::string profile_array =
      R"(["gpt-6-luna","gpt-6-luna-2026-01-01",3,9,"chat_completions",false,true,"low",["low","high"],["temperature"],{"t":1},8192,1024])";
  // The document's own positions are schema version, version, compatibility, profiles, errors and
  // legacy. Five of the six are given, so legacy is the one left to its default.
  auto document = parse_job_profile_document(
      fmt::format(R"([1,"v",true,{{"task_execution":{}}},{{"image_review":"no"}}])", profile_array));
  ASSERT_TRUE(document) << document.error().message;
  EXPECT_EQ(document->schema_version, 1u);
  EXPECT_TRUE(document->compatibility);
  EXPECT_TRUE(document->legacy.empty()) << "a missing trailing value takes its default";
  EXPECT_EQ(document->errors.at("image_review"), "no");
  const Profile& profile = document->profiles.at("task_execution");
  EXPECT_EQ(profile.resolved_model, "gpt-6-luna-2026-01-01");
  EXPECT_EQ(profile.channel_type, 3u);
  EXPECT_EQ(profile.supported_reasoning, (std::vector<std::string>{"low", "high"}));
  EXPECT_EQ(profile.generation, core::Json::parse(R"({"t":1})"));
  EXPECT_EQ(profile.output_limit, 1024u);
}

TEST(JobProfileDocumentTest, EmptyObjectIsSchemaVersionZero) {
  auto document = parse_job_profile_document("{}");
  ASSERT_TRUE(document) << document.error().message;
  // Equality with a value-initialized document covers every field that its comparison looks at,
  // the schema version of 0 among them.
  EXPECT_EQ(*document, JobProfileDocument{});
}

TEST(JobProfileDocumentTest, UnknownKindKeysAreKept) {
  auto document = parse_job_profile_document(
      fmt::format(R"({{"schema_version":1,"profiles":{{"future_kind":{{{}}}}}}})", kRequired));
  ASSERT_TRUE(document) << document.error().message;
  EXPECT_TRUE(document->profiles.contains("future_kind"));
  // The profiles are keyed by the name as sent, so a kind without an enum value can be stored
  // though the lookup by name finds none.
  EXPECT_EQ(job_kind_from_wire_name("future_kind"), std::nullopt);
}

TEST(JobProfileDocumentTest, RefusedDocuments) {
  struct Case {
    std::string name;
    std::string text;
  };
  const std::string required(kRequired);
  // Cuts from the quote before the field's name through the next comma: "channel_id" takes away
  // "channel_id":7, with its comma. That holds only for values without a comma of their own. The
  // last field has no comma after it, so the cut runs to the end and the comma left in front goes
  // too. A name that is not there makes erase throw.
  auto without = [&](std::string_view field) {
    std::string text = required;
    auto at = text.find(fmt::format("\"{}\"", field));
    auto end = text.find(',', at);
    text.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
    if (!text.empty() && text.back() == ',') text.pop_back();
    return document_with_profile("{" + text + "}");
  };
  // Swaps the first place where the text occurs. It must occur, since replace throws on a position
  // past the end.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = required;
    text.replace(text.find(from), from.size(), to);
    return document_with_profile("{" + text + "}");
  };
  // 4294967296 is 2^32, one more than a u32 holds. The short array has 12 of 13 values and lacks
  // the output limit, which has no default, unlike the document's legacy; the long one has a
  // seventh value after the six.
  const std::vector<Case> cases = {
      {"channel_id missing", without("channel_id")},
      {"context_window missing", without("context_window")},
      {"channel_id above u32", replaced("\"channel_id\":7", "\"channel_id\":4294967296")},
      {"channel_type above u32", document_with_profile("{" + required + R"(,"channel_type":4294967296})")},
      {"wrong type", document_with_profile("{" + required + R"(,"tool_use":"yes"})")},
      {"key given twice", document_with_profile("{" + required + R"(,"model":"again"})")},
      {"twice at the top", R"({"version":"a","version":"b"})"},
      {"short profile array", document_with_profile(R"(["m",null,null,1,"responses",false,false,"",[],[],null,8192])")},
      {"long document array", R"([1,"v",false,{},{},{},"surplus"])"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(parse_job_profile_document(c.text)) << c.name << ": " << c.text;
  }
}

TEST(JobProfileDocumentTest, AbsentChannelTypeAndNullAreBothNone) {
  auto absent = parse_job_profile_document(document_with_profile(fmt::format("{{{}}}", kRequired)));
  auto null =
      parse_job_profile_document(document_with_profile(fmt::format(R"({{{},"channel_type":null}})", kRequired)));
  ASSERT_TRUE(absent && null);
  EXPECT_EQ(absent->profiles.at("meeting_summary"), null->profiles.at("meeting_summary"));
}

// The cast ties each name to its enum value counted from 0, so a kind put in the middle shifts
// those after it. The loop runs over this list: a new kind is covered once its name stands here.
TEST(JobProfileDocumentTest, KindsHaveTheirWireNamesInOrder) {
  const std::vector<std::string_view> names = {"meeting_summary",        "visual_report",         "image_review",
                                               "screenshot_terminology", "transcript_correction", "task_execution"};
  for (std::size_t value = 0; value < names.size(); ++value) {
    auto kind = static_cast<ModelJobKind>(value);
    EXPECT_EQ(job_kind_wire_name(kind), names[value]);
    EXPECT_EQ(job_kind_from_wire_name(names[value]), kind);
  }
}

}  // namespace
}  // namespace quorvil::sidecars
