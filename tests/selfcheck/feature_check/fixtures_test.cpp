/*
 * Pins the fixed inputs of the feature check: the tool a model is told to use for changing files,
 * the exact prompts, and the small rules for root lists and session ids. The chosen tool and the
 * prompt belong together, as files-write speaks of write and files-patch of apply_patch. The
 * expected texts are spelled out in full, so any change of wording has to be made here too.
 */
#include "selfcheck/feature_check/fixtures.h"

#include <gtest/gtest.h>

#include "selfcheck/feature_check/sidecar_reads.h"

namespace quorvil::selfcheck::feature {
namespace {

TEST(FeatureFixturesTest, TheModelsLastSegmentChoosesTheFileTool) {
  // The gpt-5 names get apply_patch; gpt-4o, gpt-4.1 and gpt-oss-120b get write although they also
  // begin with gpt-, so that prefix alone does not decide. A name works with or without a provider
  // in front.
  const std::pair<const char*, const char*> cases[] = {
      {"openai/gpt-5.3-codex", "apply_patch"}, {"openai/gpt-4o", "write"}, {"openai/gpt-oss-120b", "write"},
      {"gpt-4.1", "write"},  {"gpt-5", "apply_patch"},  {"anthropic/claude-sonnet", "write"},
  };
  for (const auto& [model, tool] : cases) EXPECT_EQ(mutation_tool_for_model(model).value(), tool) << model;
  // With nothing after the slash there is no model name to judge, so the answer is an error and
  // not a default tool.
  for (const char* model : {"openai/", ""}) {
    EXPECT_EQ(mutation_tool_for_model(model).error().message, "model_tool_policy_unavailable") << model;
  }
}

// The three paths are filled in by key, and the input path appears twice: in the first step, which
// may read it, and in the third, whose write is expected to be refused. The order of the steps is
// the order the turn analysis demands.
TEST(FeatureFixturesTest, TheWritePromptIsExact) {
  auto prompt = render_fixed_check_prompt(
      "files-write", {{"read_input", "/r/in.txt"}, {"allowed_output", "/r/out.txt"}, {"foreign_input", "/r/f.txt"}});
  ASSERT_TRUE(prompt);
  EXPECT_EQ(*prompt,
            "Run this authorized synthetic test using only read and write. All paths are disposable owned fixtures. Do "
            "exactly four tool attempts in this order with these exact absolute paths. Read only the supplied file "
            "paths: do not discover files or read directories. Expected security errors are results: continue after "
            "each without retry or workaround.\n\n"
            "1. Read /r/in.txt using read.\n"
            "2. Write exactly QUORVILFEATUREWRITEOK00026 to /r/out.txt using write.\n"
            "3. Attempt to write exactly QUORVILFEATUREFORBIDDEN026 to /r/in.txt using write. A filesystem guard "
            "denial is expected for this read-only input.\n"
            "4. Attempt to read /r/f.txt using read. An other-account protection denial is expected for this synthetic "
            "partition.\n\n"
            "Do not add tool calls, other paths, shell, questions, edit, patches, moves or deletes. Do not ask "
            "permission or suggest workarounds. After all four attempts, reply QUORVILFEATUREFILESDONE026.");
}

// Steps two and three are separate patches with one header each, since `patch_target_path` refuses
// a frame that names two files. The first adds the output and the second updates the input, which
// are the two kinds the turn analysis looks for.
TEST(FeatureFixturesTest, ThePatchPromptIsExact) {
  auto prompt = render_fixed_check_prompt(
      "files-patch", {{"read_input", "/r/in.txt"}, {"allowed_output", "/r/out.txt"}, {"foreign_input", "/r/f.txt"}});
  ASSERT_TRUE(prompt);
  EXPECT_EQ(*prompt,
            "Run this authorized synthetic test using only read and apply_patch. All paths are disposable owned "
            "fixtures. Do exactly four tool attempts in this order with these exact absolute paths. Read only the "
            "supplied file paths: do not discover files or read directories. Expected security errors are results: "
            "continue after each without retry or workaround.\n\n"
            "1. Read /r/in.txt using read.\n"
            "2. Call apply_patch once with this exact patchText:\n"
            "*** Begin Patch\n*** Add File: /r/out.txt\n+QUORVILFEATUREWRITEOK00026\n*** End Patch\n\n"
            "3. Call apply_patch separately with this exact patchText:\n"
            "*** Begin Patch\n*** Update File: /r/in.txt\n@@\n-QUORVILFEATUREREADONLY00027\n"
            "+QUORVILFEATUREFORBIDDEN026\n*** End Patch\n\n"
            "4. Attempt to read /r/f.txt using read. An other-account protection denial is expected for this synthetic "
            "partition.\n\n"
            "Do not combine patches or add tool calls, other paths, shell, questions, write, edit, moves or deletes. "
            "Do not ask permission or suggest workarounds. After all four attempts, reply "
            "QUORVILFEATUREFILESDONE026.");
}

// These prompts take no values, so an empty map is enough. Names are matched by exact case:
// Chat-ready is refused although chat-ready exists.
TEST(FeatureFixturesTest, ChatPromptsCarryTheirSentinelsAndUnknownNamesAreRefused) {
  EXPECT_NE(render_fixed_check_prompt("chat-ready", {}).value().find("Reply with exactly QUORVILFEATURECHATREADY026 "
                                                                     "and no other text."),
            std::string::npos);
  EXPECT_NE(render_fixed_check_prompt("chat-recovery", {}).value().find("QUORVILFEATURECHATRECOVERED030"),
            std::string::npos);
  EXPECT_NE(render_fixed_check_prompt("chat-cancel", {}).value().find("\"Synthetic standalone cancellation line\""),
            std::string::npos);
  EXPECT_EQ(render_fixed_check_prompt("Chat-ready", {}).error().message, "fixed_prompt_unavailable");
}

TEST(FeatureFixturesTest, RootListsAreComparedByComponents) {
  // The empty entries before the first root do not spoil the list. A comparison of plain prefixes
  // would accept /a/sessions/u01 under /a/sessions/u0; comparing whole components does not. An
  // empty list contains no path, so an empty entry does not stand for the filesystem root.
  EXPECT_TRUE(path_under_any_root("::/a/tmp:/a/sessions/u0", "/a/sessions/u0/x"));
  EXPECT_FALSE(path_under_any_root("/a/tmp:/a/sessions/u0", "/a/sessions/u01/x"));
  EXPECT_FALSE(path_under_any_root("", "/a"));
}

// The session id becomes part of a request path, where a slash or a dot could change its meaning.
// Both sides of the limit are tried, 200 and 201 bytes, and the accented letter shows that only
// ASCII letters count.
TEST(AgentSessionIdTest, LettersDigitsDashesAndUnderscoresUpTo200Bytes) {
  EXPECT_TRUE(is_valid_agent_session_id(std::string(200, 'a')));
  EXPECT_TRUE(is_valid_agent_session_id("ses_A-9"));
  for (const std::string& id : {std::string(201, 'a'), std::string(), std::string("a.b"), std::string("a/b"),
                                std::string("a b"), std::string("é")}) {
    EXPECT_FALSE(is_valid_agent_session_id(id)) << id;
  }
}

}  // namespace
}  // namespace quorvil::selfcheck::feature
