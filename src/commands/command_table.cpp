/*
 * Joins the command index with the bound handlers and routes each request by name. build checks
 * the bindings and lays the entries out by name length; find relies on that layout, and dispatch
 * relies on find. The table is not changed after build, so lookups share no mutable state.
 */
#include "commands/command_table.h"

#include <fmt/format.h>

#include <algorithm>

#include "commands/bridge_messages.h"
#include "host/app_spawn.h"

namespace quorvil::commands {

core::Result<CommandTable> CommandTable::build(std::span<const IndexEntry> index,
                                               std::span<const std::span<const CommandBinding>> bindings) {
  CommandTable table;
  table.m_entries.reserve(index.size());
  for (const auto& entry : index) table.m_entries.push_back(Entry{entry.name, entry.mode, entry.area, nullptr});
  // A stable sort keeps index order within one length, as entries() promises.
  std::stable_sort(table.m_entries.begin(), table.m_entries.end(),
                   [](const Entry& a, const Entry& b) { return a.name.size() < b.name.size(); });

  for (auto area : bindings) {
    for (const auto& binding : area) {
      auto it = std::find_if(table.m_entries.begin(), table.m_entries.end(),
                             [&](const Entry& e) { return e.name == binding.name; });
      if (it == table.m_entries.end()) {
        return core::fail(fmt::format("command {} is bound but not in the index", binding.name));
      }
      if (it->binding) return core::fail(fmt::format("command {} is bound twice", binding.name));
      if (binding.mode != it->mode) {
        return core::fail(fmt::format("command {} is bound with another mode than its index entry", binding.name));
      }
      // Stores a pointer to the caller's row, so the binding arrays must outlive the table.
      it->binding = &binding;
    }
  }

  std::size_t longest = table.m_entries.empty() ? 0 : table.m_entries.back().name.size();
  // Two extra slots give the longest length an end mark too. Name lengths 5, 5 and 8 need ten
  // slots: [5] is 0, [6] to [8] are 2 and [9] is 3.
  table.m_first_of_length.assign(longest + 2, 0);
  std::size_t position = 0;
  for (std::size_t length = 0; length <= longest + 1; ++length) {
    while (position < table.m_entries.size() && table.m_entries[position].name.size() < length) ++position;
    table.m_first_of_length[length] = static_cast<std::uint16_t>(position);
  }
  return table;
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const noexcept {
  const std::size_t length = name.size();
  // Rejects names longer than the longest entry, since the code below reads slot length + 1.
  if (length + 1 >= m_first_of_length.size()) return nullptr;
  const Entry* first = m_entries.data() + m_first_of_length[length];
  const Entry* last = m_entries.data() + m_first_of_length[length + 1];
  for (const Entry* entry = first; entry != last; ++entry) {
    // Both names have this length already, so comparing that many bytes decides equality.
    if (std::char_traits<char>::compare(entry->name.data(), name.data(), length) == 0) return entry;
  }
  return nullptr;
}

bool CommandTable::dispatch(CommandRequest request) const {
  const Entry* entry = find(request.name);
  if (!entry) return false;
  if (!entry->binding) {
    (void)request.reply.answer(CommandReply::rejected_with(command_unavailable_message(request.name)));
    return true;
  }
  if (runs_on_caller(entry->mode)) {
    entry->binding->run_on_caller(std::move(request));
  } else {
    const host::AppHandle app = request.caller.app;
    // A command that arrives as the application ends is told so instead of being dropped.
    const ReplyChannel reply = request.reply;
    // Application, reply channel and name are copied first, because the request is moved into the
    // task before the spawn can be refused.
    const std::string name = request.name;
    if (!host::spawn_for_app(app, entry->binding->run_as_task(std::move(request)))) {
      (void)reply.answer(CommandReply::rejected_with(handler_failed_message(name, application_ended_message())));
    }
  }
  return true;
}

std::vector<const CommandTable::Entry*> CommandTable::unbound() const {
  std::vector<const Entry*> out;
  for (const auto& entry : m_entries) {
    if (!entry.binding) out.push_back(&entry);
  }
  // The pointers refer into m_entries and are valid only while this table lives.
  return out;
}

}  // namespace quorvil::commands
