// Reading the Word documents the program writes as other programs do: the parts of the
// package, python-docx (Debian's /usr/bin/python3) and LibreOffice's text export.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace quorvil::testing {

// One part of a package, by name; empty when missing.
std::string docx_part(std::string_view package, std::string_view name);
// The body of "word/document.xml": what stands between "<w:body>" and "<w:sectPr/>".
std::string docx_body(std::string_view package);

// {"paragraphs": [{"style", "text"}], "tables": [[[cell]]], "links": [target]} as python-docx
// reads the file.
core::Result<core::Json> read_docx_with_python(const std::filesystem::path& file);

// Every XML part of every .docx in `folder` parses, and python-docx opens every `every`-th
// file: "checked N", else the first failure.
core::Result<std::string> check_docx_folder(const std::filesystem::path& folder, int every);

// The document as LibreOffice exports it to plain text, with a private profile under
// `work_folder`.
core::Result<std::string> libreoffice_text(const std::filesystem::path& file, const std::filesystem::path& work_folder);
// The same export through LibreOffice's filter `format` ("csv", "fodp", "txt:Text"), whose file
// ends in `extension`.
core::Result<std::string> libreoffice_export(const std::filesystem::path& file, const std::filesystem::path& work_folder,
                                             const std::string& format, const std::string& extension);

// What Debian's /usr/bin/python3 prints running `script` with `args`; its errors when it fails.
core::Result<std::string> python_output(const std::string& script, const std::vector<std::string>& args);

}  // namespace quorvil::testing
