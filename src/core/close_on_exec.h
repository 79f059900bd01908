// Descriptors that no started program inherits. The program's own are opened close-on-exec, and
// its own starts close everything above the standard streams; but the web engine starts its
// processes handing on every descriptor without the flag, and the process is launched holding
// whatever its launcher left open (a shell's descriptors beyond the standard streams).
#pragma once

#include "core/error.h"

namespace quorvil::core {

// Marks every open descriptor above the standard streams close-on-exec: the process keeps them
// and a started program gets only what is handed to it by number (a duplicate made for it is
// not close-on-exec). One call of the kernel, or `mark_listed_descriptors_close_on_exec` where
// the kernel refuses it.
Status mark_descriptors_close_on_exec();

// The same, descriptor by descriptor, over the ones /proc/self/fd lists.
Status mark_listed_descriptors_close_on_exec();

}  // namespace quorvil::core
