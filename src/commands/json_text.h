// A command's answer already written as JSON text by its own writer (a large record whose
// writer is faster than building a JSON tree of it): the command wrapper sends it as it is.
#pragma once

#include <string>

namespace quorvil::commands {

struct JsonText {
  std::string text;  // one well-formed JSON value
};

}  // namespace quorvil::commands
