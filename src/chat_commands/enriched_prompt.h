// The whole prompt of a chat turn: the chat system prompt filled with the meeting's artifact
// context, its attached files, where its files lie and whether a summary and a transcript
// exist, where past meetings are, the skills, and the user's message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvil::chat_commands {

class TurnSpeakerState;

struct EnrichedPromptInputs {
  std::string message;        // the basic message with any transcript suffixes
  std::string artifact_text;  // build_artifact_context's text
  std::vector<std::string> context_files;  // the copies staged for this turn
  std::string session_id;
  std::string language;            // the interface language; chooses the summary template
  std::string skill_instructions;  // the skill documents for the agent; empty for none
  // The turn's speaker state when the artifact context has read it already; none to read it here.
  TurnSpeakerState* speakers = nullptr;
};

// Fails only with "Cannot prepare the current transcript: {}".
core::Result<std::string> build_enriched_prompt(const EnrichedPromptInputs& inputs);

}  // namespace quorvil::chat_commands
