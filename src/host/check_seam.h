// The one way the product reaches its self-checks. The product declares here what a check may
// watch or refuse; the self-check layer implements it and the process entry installs that
// implementation once, before any command runs. Until then every hook gives the product's own
// answer: nothing is watched, nothing refused.
#pragma once

#include <memory>

namespace quorvil::host {

class CheckSeam {
 public:
  virtual ~CheckSeam() = default;
};

// The installed seam, or one whose hooks all give the product's own answer.
CheckSeam& check_seam();
// Once, by the process entry before any task runs; a second call replaces nothing.
void install_check_seam(std::unique_ptr<CheckSeam> seam);

}  // namespace quorvil::host
