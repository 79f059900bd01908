/*
 * Turns uploaded media into prompt text. append_media_transcripts reads and transcribes the media
 * one after another, sorting each into a transcript block or a warning line, and then hands both
 * lists to append_media_suffixes. That function wraps the prompt in up to two section templates,
 * blocks first. The speech call is passed in as a function, so the loop is not tied to one
 * service.
 */
#include "chat_commands/media_transcripts.h"

#include "batch_transcription/voice_transcription.h"
#include "chat_commands/prompt_sections.h"
#include "core/json.h"

namespace quorvil::chat_commands {
namespace {

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text.append(separator);
    text += items[i];
  }
  return text;
}

// The template receives the whole prompt, so its result replaces the prompt instead of being added
// to it. The variables take a copy, because the fallback still needs the prompt when nothing was
// rendered.
std::string with_suffix(std::string prompt, std::string_view name, std::string_view key, const std::string& value) {
  if (auto rendered = render_section_template(name, {{"prompt", prompt}, {std::string(key), value}})) return *rendered;
  return prompt + "\n\n" + value;
}

}  // namespace

std::string append_media_suffixes(std::string prompt, const std::vector<std::string>& blocks,
                                  const std::vector<std::string>& warnings) {
  if (!blocks.empty()) {
    prompt = with_suffix(std::move(prompt), "chat-uploaded-transcript-suffix.md",
                         "transcript_blocks_joined_with_separator", joined(blocks, "\n\n---\n\n"));
  }
  // This call wraps the result of the one above, so its template sees a prompt that already holds
  // the transcripts. With both lists empty the prompt comes back unchanged.
  if (!warnings.empty()) {
    prompt = with_suffix(std::move(prompt), "chat-uploaded-transcription-warnings-suffix.md", "warning_bullets",
                         joined(warnings, "\n"));
  }
  return prompt;
}

VoiceTranscriber app_voice_transcriber(host::AppHandle app) {
  return [app](std::vector<std::uint8_t> audio, std::optional<std::string> mime) {
    return batch_transcription::transcribe_voice(std::move(audio), std::move(mime), app);
  };
}

core::Task<std::string> append_media_transcripts(std::string prompt, std::vector<chat::UploadedMedia> media,
                                                 VoiceTranscriber transcribe) {
  std::vector<std::string> blocks;
  std::vector<std::string> warnings;
  // The coroutine owns the list, so the reference stays valid across the co_await. Awaiting each
  // transcript in turn keeps the blocks in upload order.
  for (auto& medium : media) {
    auto bytes = core::read_text_file(medium.path);
    if (!bytes) {
      warnings.push_back("- " + medium.name + ": failed to read file (" + bytes.error().message + ")");
      continue;
    }
    std::vector<std::uint8_t> audio(bytes->begin(), bytes->end());
    auto transcript = co_await transcribe(std::move(audio), medium.mime_type);
    if (!transcript) {
      warnings.push_back("- " + medium.name + ": transcription failed (" + transcript.error().message + ")");
      continue;
    }
    blocks.push_back(chat::media_transcript_block(medium.name, *transcript));
  }
  co_return append_media_suffixes(std::move(prompt), blocks, warnings);
}

}  // namespace quorvil::chat_commands
