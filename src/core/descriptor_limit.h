// The program's descriptor limit. It raises its soft limit to the hard one as it starts, so
// that many connections and files at once do not run it out of descriptors; the programs it
// starts get the limit it found, as a program that waits on descriptors with select() needs
// its descriptors below 1024.
#pragma once

#include "core/error.h"

namespace quorvil::core {

// Once, before any thread starts; remembers the limit it found.
Status raise_descriptor_limit();

// Whether raise_descriptor_limit() changed the limit, so that a child has to put it back.
bool descriptor_limit_raised();

// In a child between fork and exec: the limit the program started with, when it raised its own.
// Makes only calls that are safe there; answers the error number of a refusal, or 0.
int restore_started_descriptor_limit() noexcept;

}  // namespace quorvil::core
