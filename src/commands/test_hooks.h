// The front-end test hooks: each turns one invocation into one named event that the pages'
// own listeners act on. Nothing is stored; every hook answers nothing (null).
#pragma once

#include <optional>
#include <string>

#include "host/app_handle.h"

namespace quorvil::commands {

void test_set_anchor_state(const host::AppHandle& app, const std::string& anchor_state);
void test_add_todo(const host::AppHandle& app, const std::string& status);
void test_add_all_todos(const host::AppHandle& app);
void test_add_transcript(const host::AppHandle& app);
void test_add_notes(const host::AppHandle& app);
void test_add_edited_file(const host::AppHandle& app, const std::optional<std::string>& extension);
void test_clear_all(const host::AppHandle& app);

}  // namespace quorvil::commands
