// Which error texts mean that the account's model quota is used up.
#include <gtest/gtest.h>

#include "live_transcription/live_asr_config.h"

namespace quorvil::live_transcription {
namespace {

TEST(QuotaErrorTest, QuotaTextsOfTheServerAndItsUpstream) {
  struct Case {
    std::string text;
    bool exhausted;
  };
  // The English rows need both "insufficient" and "quota", in either order and any letter case,
  // with an underscore or a space between them; "insufficient credit" alone stays false. A Chinese
  // row needs the shortage itself: 用户额度 by itself is not enough.
  const Case cases[] = {
      {"upstream: Insufficient_User_Quota (code 403)", true},
      {"错误：用户额度不足，请充值", true},
      {"预扣费额度失败", true},
      {"Insufficient User Quota", true},
      {"INSUFFICIENT QUOTA for model", true},
      {"the quota insufficient", true},
      {"You exceeded your current quota", false},
      {"insufficient credit", false},
      {"用户额度", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_quota_exhausted_error(c.text), c.exhausted) << c.text;
}

}  // namespace
}  // namespace quorvil::live_transcription
