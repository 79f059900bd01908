/*
 * Checks message ids and request bodies against their exact text. The id tests go from the
 * three-digit counter to the whole id, where the counter depends on the calls made before. The
 * body test renders one request twice, as the ordered body and as a diagnostic value with sorted
 * keys.
 */
#include <gtest/gtest.h>

#include "agent/message_request.h"

namespace quorvil::agent {
namespace {

TEST(MessageId, Base62CounterDigits) {
  // 3844 is 62 * 62, hence 100. Above 62^3 - 1 = 238327 the result stays at zzz instead of
  // wrapping, so it keeps three digits.
  const std::vector<std::pair<std::uint64_t, std::string>> cases{
      {0, "000"}, {61, "00z"}, {62, "010"}, {3844, "100"}, {238327, "zzz"}, {1000000000, "zzz"}};
  for (const auto& [n, digits] : cases) EXPECT_EQ(base62_counter(n), digits) << n;
}

// 1700000000000 is 0x18bcfe56800, whose low nine hex digits follow the prefix. The last three
// characters compared count calls within one millisecond and restart at 000 in the next, so the
// order of calls matters.
TEST(MessageId, TimeAndCounterWithinOneMillisecond) {
  const std::string first = message_id_at(1700000000000);
  const std::string second = message_id_at(1700000000000);
  EXPECT_EQ(first.substr(0, 19), "msg_bcfe56800001000");
  EXPECT_EQ(second.substr(0, 19), "msg_bcfe56800001001");
  EXPECT_EQ(message_id_at(1700000000001).substr(0, 19), "msg_bcfe56801001000");
  for (const std::string& id : {first, second, new_message_id()}) {
    ASSERT_EQ(id.size(), 30u);
    EXPECT_EQ(id.substr(19).find_first_not_of(kBase62Alphabet), std::string::npos) << id;
  }
}

TEST(MessageRequestBody, MembersInOrderAndOnlyWhenSet) {
  MessageRequest text_only;
  text_only.parts = {TextPart{"Hello"}};
  EXPECT_EQ(message_request_body(text_only), R"({"parts":[{"type":"text","text":"Hello"}]})");

  MessageRequest full;
  full.message_id = "msg_1";
  full.model = ModelOverride{"openai", "gpt-x"};
  full.agent = "extraction";
  // Set to false, it still appears in the body: being set decides, not the value.
  full.no_reply = false;
  full.system = "sys";
  full.variant = "high";
  full.tools = nlohmann::json{{"write", false}, {"bash", true}};
  full.parts = {FilePart{"image/png", "file:///a.png", std::nullopt}, FilePart{"text/plain", "data:,x", "x.txt"}};
  EXPECT_EQ(message_request_body(full),
            R"({"messageID":"msg_1","model":{"providerID":"openai","modelID":"gpt-x"},"agent":"extraction",)"
            R"("noReply":false,"system":"sys","variant":"high","tools":{"bash":true,"write":false},)"
            R"("parts":[{"type":"file","mime":"image/png","url":"file:///a.png"},)"
            R"({"type":"file","mime":"text/plain","url":"data:,x","filename":"x.txt"}]})");
  EXPECT_EQ(request_diagnostic_json(full).dump(),
            R"({"agent":"extraction","messageID":"msg_1","model":{"modelID":"gpt-x","providerID":"openai"},)"
            R"("noReply":false,"parts":[{"mime":"image/png","type":"file","url":"file:///a.png"},)"
            R"({"filename":"x.txt","mime":"text/plain","type":"file","url":"data:,x"}],"system":"sys",)"
            R"("tools":{"bash":true,"write":false},"variant":"high"})");
}

}  // namespace
}  // namespace quorvil::agent
