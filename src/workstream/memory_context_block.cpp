/*
 * Selects remembered spellings and renders them into a prompt block, giving an empty block if
 * either step fails.
 */
#include "workstream/memory_context_block.h"

#include "memory/prompt_vocabulary.h"
#include "workstream/prompt_template_use.h"

namespace quorvil::workstream {

MemoryContextBlock build_memory_vocabulary_context(const memory::MemoryJobContext* context) {
  if (!context) return {};
  auto selection = memory::select_memory_vocabulary_for_prompt(*context);
  if (!selection) return {};
  auto text = render_workstream_prompt(kMemoryVocabularyPromptName, {{"vocabulary_json", selection->json}});
  if (!text) return {};
  // The terms are handed over only with rendered text, so no spelling is reported that the block
  // does not show.
  return MemoryContextBlock{std::move(*text), std::move(selection->terms)};
}

}  // namespace quorvil::workstream
