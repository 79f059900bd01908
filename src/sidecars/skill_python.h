// The Python interpreter the document skills' scripts are run with.
#pragma once

#include <filesystem>
#include <string>

namespace quorvil::sidecars {

// QUORVIL_PYTHON_BIN when it is an absolute path to an existing executable file; else the first
// executable of "python-bundle" beside the skills folder: "python.exe", "bin/python3",
// "bin/python"; else "/usr/bin/python3", the interpreter the distribution's python3-docx and
// python3-openpyxl belong to (the first python3 on PATH may be another one without them).
std::string resolve_skill_python_command(const std::filesystem::path& skills_folder);

}  // namespace quorvil::sidecars
