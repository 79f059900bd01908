/*
 * Runs reply bodies through parse_agent_task_result and compares the whole parsed reply with the
 * expected one, one table row for each shape of body. The rows cover plain text, JSON with output
 * or text parts, and the different forms an error can take.
 */
#include <gtest/gtest.h>

#include "agent/task_result.h"

namespace quorvil::agent {
namespace {

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct ReplyCase {
  const char* name;
  const char* body;
  // In order: session id, text, modified files and status. A session id of nullopt means the body
  // gave none that could be used.
  ParsedReply expected;
};

class TaskResultTable : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(TaskResultTable, ReadsTheReply) {
  EXPECT_EQ(parse_agent_task_result(GetParam().body), GetParam().expected);
}

// The error's name and provider are joined in the brackets, then come the message and the key
// hint.
const std::string kGoogleText =
    std::string("[ProviderAuthError:google] GOOGLE_GENERATIVE_AI_API_KEY is missing") + std::string(kGoogleKeyHint);

// An error's prefix uses what is present: name and provider give "[ProviderAuthError:google]", a
// provider alone "[openai]", and a numeric code none. The presence of the error key decides the
// status, so even null gives Failed, with the text "null". Values of the wrong type are passed
// over: session_id 7 yields to sessionId "s1", and the 3 among the files is dropped. JSON without
// a usable text field is returned as it came, which is why json_string keeps its quotes.
INSTANTIATE_TEST_SUITE_P(
    Replies, TaskResultTable,
    ::testing::Values(
        ReplyCase{"white_space", " \n\t ", {std::nullopt, "", {}, TaskStatus::Failed}},
        ReplyCase{"not_json", "  Done.  ", {std::nullopt, "Done.", {}, TaskStatus::Completed}},
        ReplyCase{"text_parts",
                  R"({"parts":[{"type":"text","text":"a"},{"type":"tool","text":"t"},{"type":"text","text":"b"}]})",
                  {std::nullopt, "a\nb", {}, TaskStatus::Completed}},
        ReplyCase{"canceled", R"({"status":"CANCELED","output":"x"})", {std::nullopt, "x", {}, TaskStatus::Cancelled}},
        ReplyCase{"state_error", R"({"state":"Error"})",
                  {std::nullopt, R"({"state":"Error"})", {}, TaskStatus::Failed}},
        ReplyCase{"google_auth",
                  R"({"info":{"error":{"name":"ProviderAuthError","data":{"providerID":"google",)"
                  R"("message":"GOOGLE_GENERATIVE_AI_API_KEY is missing"}}}})",
                  {std::nullopt, kGoogleText, {}, TaskStatus::Failed}},
        ReplyCase{"name_only", R"({"error":{"name":"APIError"}})",
                  {std::nullopt, "[APIError] request failed", {}, TaskStatus::Failed}},
        ReplyCase{"numeric_code", R"({"error":{"code":500,"message":"boom"}})",
                  {std::nullopt, "boom", {}, TaskStatus::Failed}},
        ReplyCase{"error_text", R"({"error":"  quota exceeded  "})",
                  {std::nullopt, "quota exceeded", {}, TaskStatus::Failed}},
        ReplyCase{"error_null", R"({"error":null,"sessionId":"s9"})", {"s9", "null", {}, TaskStatus::Failed}},
        ReplyCase{"error_without_text", R"({"error":{"status":1}})",
                  {std::nullopt, R"({"status":1})", {}, TaskStatus::Failed}},
        ReplyCase{"provider_and_message", R"({"error":{"providerID":"openai","message":"m"}})",
                  {std::nullopt, "[openai] m", {}, TaskStatus::Failed}},
        ReplyCase{"files_under_data", R"({"output":"o","files":"x","data":{"modifiedFiles":["a.md",3,"b.md"]}})",
                  {std::nullopt, "o", {"a.md", "b.md"}, TaskStatus::Completed}},
        ReplyCase{"session_spellings", R"({"session_id":7,"sessionId":"s1","result":"r"})",
                  {"s1", "r", {}, TaskStatus::Completed}},
        ReplyCase{"json_string", R"("just text")", {std::nullopt, R"("just text")", {}, TaskStatus::Completed}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvil::agent
