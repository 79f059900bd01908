/*
 * Plain concatenation; an empty name is accepted and gives "Hello, !" first.
 */
#include "commands/greet.h"

namespace quorvil::commands {

std::string greet(const std::string& name) { return "Hello, " + name + "! You've been greeted from C++!"; }

}  // namespace quorvil::commands
