// The request block of the account's remembered spellings, from the running task's vocabulary
// memory context.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvil::memory {
struct MemoryJobContext;
}

namespace quorvil::workstream {

inline constexpr std::string_view kMemoryVocabularyPromptName = "memory-vocabulary-context.md";

struct MemoryContextBlock {
  std::string text;                // empty when nothing can be shown
  std::vector<std::string> terms;  // the spellings the block offers
};

// "memory-vocabulary-context.md" filled with the selection of a model job's memory context;
// empty without a context, without a selection, or when the document cannot be loaded
// (reported).
MemoryContextBlock build_memory_vocabulary_context(const memory::MemoryJobContext* context);

}  // namespace quorvil::workstream
