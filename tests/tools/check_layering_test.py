#!/usr/bin/env python3
# The layering check on a small tree: each fault it must find, and the shapes it must let
# pass (forward declarations of another folder's names, specialisations of its templates,
# a nested namespace of the folder's own, a function of exactly 120 lines, braces inside
# strings and comments, a std::string as a value or in a comment, a core::Error as an error,
# the environment's own file reading it, the environment named in comments, strings and longer
# names), and a module's file name used in one folder only within each of src/, tests/ and
# ui/src (a header and its source, and a name in two of those trees, are one name each), and
# no ring of modules that include each other in src/ or ui/src (a module's source including its
# own header, and an include one way only, are none).
import os
import subprocess
import sys
import tempfile

checker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-layering")

readme = """<!-- layers -->
| Layer | Folders | What |
|---|---|---|
| 0 | core | |
| 1 | store | |
<!-- end of layers -->
"""


def body(lines):
    return "".join(f"  int v{i} = {i};\n" for i in range(lines - 2))


files = {
    "src/README.md": readme,
    "src/core/good.h": (
        "#pragma once\n"
        "namespace quorvil::store {\nclass Root;\nenum class Kind : int;\n}\n"
        "namespace quorvil::core::net {\nstruct Client;\n}\n"
        "namespace quorvil::store {\ntemplate <class T>\nstruct Reader;\n"
        "template <>\nstruct Reader<core::Kind> {\n  static int read() { return 1; }\n};\n}\n"
        "namespace quorvil::core {\n"
        "inline const char* text() { return \"}} {{ namespace quorvil::store {\"; }  // }\n"
        "}\n"),
    "src/core/exactly.cpp": "namespace quorvil::core {\nint exactly() {\n" + body(119) + "  return 0;\n}\n}\n",
    "src/core/wrong_namespace.h": "#pragma once\nnamespace quorvil::store {\nint count();\n}\n",
    "src/core/nested.h": "#pragma once\nnamespace quorvil {\nnamespace store {\nint nested();\n}\n}\n",
    "src/store/long_function.cpp": (
        "#include \"core/good.h\"\nnamespace quorvil::store {\n"
        "int too_long(int a,\n             int b) {\n" + body(120) + "}\n}\n"),
    "src/store/long_file.cpp": "".join(f"// line {i}\n" for i in range(601)),
    "src/store/upward.h": "#pragma once\n",
    "src/core/includes_up.cpp": "#include \"store/upward.h\"\n",
    "src/store/string_errors.cpp": (
        "namespace quorvil::store {\n"
        "std::expected<int, std::string> plain();\n"
        "core::Task<std::expected<void, std::string>> awaited();\n"
        "using Answer = std::expected<std::vector<std::pair<int, int>>,\n"
        "                             std::string>;\n"
        "std::expected<int, const std::string> constant();\n"
        "std::expected<std::string, core::Error> fine();\n"
        "core::Result<std::string> also_fine();\n"
        "// std::expected<int, std::string> in a comment\n"
        "const char* text = \"std::expected<int, std::string>\";\n"
        "}\n"),
    "src/core/environment.cpp": (
        "extern char** environ;\n"
        "namespace quorvil::core {\n"
        "const char* home() { return std::getenv(\"HOME\"); }\n"
        "}\n"),
    "src/store/bare_environment.cpp": (
        "extern char** environ;\n"
        "namespace quorvil::store {\n"
        "const char* home() { return std::getenv(\"HOME\"); }\n"
        "void set() { ::setenv(\"A\", \"1\", 1); }\n"
        "void unset() { unsetenv (\"A\"); }\n"
        "void put(char* entry) { putenv(entry); }\n"
        "void clear() { clearenv(); }\n"
        "const char* display() { return g_getenv(\"DISPLAY\"); }\n"
        "// getenv(\"HOME\") and environ in a comment\n"
        "const char* text = \"setenv(environ)\";\n"
        "auto value = core::environment_variable(\"HOME\");\n"
        "auto entries = core::environment_entries();\n"
        "int my_getenv(int environment);\n"
        "}\n"),
    # A header in one folder and a source of the same name in another; a header and its source
    # in one folder; a nested folder and its parent; the same name in the other trees.
    "src/core/twin.h": "#pragma once\n",
    "src/store/twin.cpp": "",
    "src/store/module.h": "#pragma once\n",
    "src/store/module.cpp": "",
    "src/core/net/socket.h": "#pragma once\n",
    "src/core/socket.cpp": "",
    "tests/core/module_test.cpp": "",
    "tests/store/module_test.cpp": "",
    "tests/store/module.cpp": "",
    "ui/src/pages/module.tsx": "",
    "ui/src/api/meetings.ts": "",
    "ui/src/pages/meetings.tsx": "",
    "ui/src/api/meetings.test.ts": "",
    "ui/src/pages/styles.css": "",
    "ui/src/api/styles.css": "",
    # A header that includes another whose source includes it back; a ring of three through
    # a source; a module's source and its own header; an include one way.
    "src/store/session.h": "#pragma once\n#include \"store/session_lock.h\"\n",
    "src/store/session_lock.h": "#pragma once\n",
    "src/store/session_lock.cpp": "#include \"store/session_lock.h\"\n#include \"store/session.h\"\n",
    "src/store/first.cpp": "#include \"store/second.h\"\n",
    "src/store/second.h": "#pragma once\n#include \"store/third.h\"\n",
    "src/store/third.h": "#pragma once\n",
    "src/store/third.cpp": "#include \"store/third.h\"\n#include \"store/first.h\"\n",
    "src/store/first.h": "#pragma once\n",
    "src/store/leaf.h": "#pragma once\n#include \"core/good.h\"\n",
    "src/store/leaf.cpp": "#include \"store/leaf.h\"\n",
    "ui/src/api/sessionsApi.ts": "import type { Name } from \"./namesApi\";\nexport const a = 1;\n",
    "ui/src/api/namesApi.ts": "import { a } from \"./sessionsApi\";\nexport type Name = string;\n",
    "ui/src/pages/list.tsx": "import { a } from \"../api/sessionsApi\";\n",
}

expected = [
    "src/core/wrong_namespace.h:2: declares namespace quorvil::store, not its folder's quorvil::core",
    "src/core/nested.h:3: declares namespace quorvil::store, not its folder's quorvil::core",
    "src/store/long_function.cpp:3: too_long is 121 lines long, more than 120",
    "src/store/long_file.cpp:1: 601 lines, more than 600",
    "src/core/includes_up.cpp:1: core (layer 0) includes store (layer 1)",
    "src/store/string_errors.cpp:2: std::expected with a std::string error",
    "src/store/string_errors.cpp:3: std::expected with a std::string error",
    "src/store/string_errors.cpp:4: std::expected with a std::string error",
    "src/store/string_errors.cpp:6: std::expected with a std::string error",
    "src/store/bare_environment.cpp:1: environ outside src/core/environment.cpp",
    "src/store/bare_environment.cpp:3: getenv outside src/core/environment.cpp",
    "src/store/bare_environment.cpp:4: setenv outside src/core/environment.cpp",
    "src/store/bare_environment.cpp:5: unsetenv outside src/core/environment.cpp",
    "src/store/bare_environment.cpp:6: putenv outside src/core/environment.cpp",
    "src/store/bare_environment.cpp:7: clearenv outside src/core/environment.cpp",
    "src/store/bare_environment.cpp:8: g_getenv outside src/core/environment.cpp",
    "src/core/twin: the file name twin is used in 2 folders, also in src/store",
    "src/core/socket: the file name socket is used in 2 folders, also in src/core/net",
    "tests/core/module_test: the file name module_test is used in 2 folders, also in tests/store",
    "ui/src/api/meetings: the file name meetings is used in 2 folders, also in ui/src/pages",
    "src/store/session: a ring of modules that include each other: src/store/session -> "
    "src/store/session_lock -> src/store/session",
    "src/store/first: a ring of modules that include each other: src/store/first -> src/store/second -> "
    "src/store/third -> src/store/first",
    "ui/src/api/namesApi: a ring of modules that include each other: ui/src/api/namesApi -> "
    "ui/src/api/sessionsApi -> ui/src/api/namesApi",
]

with tempfile.TemporaryDirectory() as root:
    for path, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as out:
            out.write(text)
    run = subprocess.run([sys.executable, checker, root], capture_output=True, text=True)
    report = run.stdout.splitlines()
    failures = [f"missing: {line}" for line in expected if not any(found.startswith(line) for found in report)]
    failures += [f"unexpected: {found}" for found in report
                 if not any(found.startswith(line) for line in expected)]
    if run.returncode != 1:
        failures.append(f"exit status {run.returncode}, expected 1")
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)
