#include "selfcheck/recording/native_parser_child.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <system_error>

#include "core/path_components.h"
#include "selfcheck/check_primitives.h"
#include "selfcheck/recording/native_import_inputs.h"
#include "selfcheck/recording/native_parser_run.h"
#include "selfcheck/runtime_isolation.h"

namespace quorvil::selfcheck::recording {
namespace {

namespace fs = std::filesystem;

// The interpreter of the installed copy the program runs from, with the root apart from the
// copy and from the checkout the program was built from.
std::optional<fs::path> contained_python_apart_from(const fs::path& root) {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  const auto checkout = build_checkout_root();
  if (error || !checkout) return std::nullopt;
  auto copy = locate_copied_app_bundle(executable, checkout);
  if (!copy || core::nested_either_way(root, *copy) || core::nested_either_way(root, *checkout)) return std::nullopt;
  auto python = resolve_contained_python(executable);
  if (!python) return std::nullopt;
  return *python;
}

// The user's own, open to nobody else.
bool is_private_root(const fs::path& root) {
  struct stat entry {};
  return ::lstat(root.c_str(), &entry) == 0 && entry.st_uid == ::getuid() && (entry.st_mode & 077) == 0;
}

}  // namespace

int run_native_parser_child(const fs::path& root) {
  const auto python = contained_python_apart_from(root);
  if (!python || !is_private_root(root)) return 1;
  const fs::path request = root / kNativeParserRequestFile;
  // One byte past the request line is enough to tell a longer file.
  if (!is_native_parser_request(read_check_file(request, kNativeParserRequest.size() + 1))) return 1;
  std::error_code error;
  if (!fs::remove(request, error) || error) return 1;
  if (::chdir(root.c_str()) != 0) return 1;
  return run_native_parser_fixture(root, *python) ? 0 : 1;
}

}  // namespace quorvil::selfcheck::recording
