# The shape rules of src/ that the layering check also enforces: a header declares the
# namespace of its folder (it may forward-declare another folder's names or specialise its
# templates), no function runs over 120 lines and no file over 600, and no std::expected
# carries a std::string as its error (errors are core::Error values). The process environment
# is read and changed only through core/environment.cpp, under the lock children's environments
# are copied under.
import re

kMaxFunctionLines = 120
kMaxFileLines = 600
kEnvironmentOwner = "src/core/environment.cpp"
kBareEnvironment = re.compile(
    r"\b(?:(?:secure_)?getenv|setenv|unsetenv|putenv|clearenv|g_getenv|g_setenv|g_unsetenv)\s*\(|\benviron\b")


def blank_comments_and_literals(text):
    """The text with comments and string and character literals blanked out, keeping every
    newline and offset, so that braces and names are found only in code."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "#" and not text[text.rfind("\n", 0, i) + 1:i].strip():
            j = i
            while True:  # a preprocessor line, with its continuations
                end = text.find("\n", j)
                if end < 0:
                    j = n
                    break
                j = end
                if text[end - 1] != "\\":
                    break
                j = end + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            opening = re.match(r'R"([^(\s\\]*)\(', text[i:])
            if not opening:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + opening.group(1) + '"', i)
            j = n if end < 0 else end + len(opening.group(1)) + 2
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # a digit separator: 1'000
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
        else:
            out.append(c)
            i += 1
            continue
        out.append(re.sub(r"[^\n]", " ", text[i:j]))
        i = j
    return "".join(out)


_namespace_head = re.compile(r"\bnamespace\s+([\w:]*)\s*$")
_type_head = re.compile(r"\b(class|struct|union|enum)\b[^();]*$")
_function_tail = re.compile(
    r"\)\s*(const\s*)?(&{1,2}\s*)?(noexcept(\s*\([^)]*\))?\s*)?((override|final)\s*)*(->\s*[^{};]+)?$")
_constructor_tail = re.compile(r"\)\s*:\s*[\w:<>]+\s*[({]")
_function_name = re.compile(r"(operator\s*[^\s(]+|~?[A-Za-z_][\w:]*)\s*(<[^(){};]*>)?\s*\(")
_not_a_name = {"decltype", "alignas", "noexcept", "requires", "sizeof", "alignof", "static_assert"}


def function_name(head):
    """The name and offset of the function a head declares: the first name at parenthesis
    depth zero that a parameter list follows (a constructor's initialisers come later)."""
    depth = 0
    for found in _function_name.finditer(head):
        depth = head.count("(", 0, found.start()) - head.count(")", 0, found.start())
        if depth == 0 and found.group(1) not in _not_a_name:
            return found.group(1), found.start()
    return "?", len(head)
_forward_declaration = re.compile(r"^((class|struct|union)\s+\w+|enum\s+(class\s+|struct\s+)?\w+(\s*:\s*[\w:]+)?)\s*;$")


class Scope:
    def __init__(self, kind, line, name="", start=0):
        self.kind = kind  # "namespace", "type", "function" or "block"
        self.line = line
        self.name = name
        self.start = start  # offset just after the brace


def scopes(text):
    """Yields (scope, closing line, body) for every braced scope of the code, innermost first."""
    stack = []
    statement_start = 0
    line = 1
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
        elif c == "{":
            head = text[statement_start:i]
            flat = re.sub(r"\s+", " ", head).strip()
            if any(scope.kind == "function" for scope in stack):
                scope = Scope("block", line)
            elif _namespace_head.search(flat) or flat.endswith('extern "C"'):
                found = _namespace_head.search(flat)
                scope = Scope("namespace", line, found.group(1) if found else "")
            elif _type_head.search(flat):
                scope = Scope("type", line)
            elif _function_tail.search(flat) or _constructor_tail.search(flat):
                name, offset = function_name(head)
                scope = Scope("function", line - head[offset:].count("\n"), name)
            else:
                scope = Scope("block", line)
            scope.start = i + 1
            stack.append(scope)
            statement_start = i + 1
        elif c == "}":
            if stack:
                scope = stack.pop()
                yield scope, line, text[scope.start:i], [s.name for s in stack if s.kind == "namespace"]
            statement_start = i + 1
        elif c == ";":
            statement_start = i + 1


def without_nested_braces(text):
    out, depth = [], 0
    for c in text:
        if c == "{":
            depth += 1
            if depth == 1:
                out.append("{")
        elif c == "}":
            depth -= 1
            if depth == 0:
                out.append("};")
        elif depth == 0:
            out.append(c)
    return "".join(out)


def only_extends_another_namespace(body):
    """Whether a namespace block only forward-declares that namespace's names or specialises
    its templates (a JSON reader for a type of this folder must live beside its template)."""
    flat = re.sub(r"\s+", " ", without_nested_braces(body))
    statements = [part.strip() for part in flat.split(";") if part.strip()]
    if not statements:
        return False
    for statement in statements:
        if statement.startswith("template <>") or statement.startswith("template<>"):
            continue
        statement = re.sub(r"^template ?<[^<>]*(<[^<>]*>[^<>]*)*> ?", "", statement)
        if not _forward_declaration.match(statement + ";"):
            return False
    return True


_expected_head = re.compile(r"\bstd\s*::\s*expected\s*<")


def template_arguments(code, start):
    """The arguments of the template argument list that opens at `start` (a "<"), each with
    its white space removed, or None when the list does not close."""
    depth, arguments, current = 0, [], []
    for c in code[start:]:
        if c in "<([{":
            depth += 1
            if depth == 1:
                continue
        elif c in ">)]}":
            depth -= 1
            if depth == 0:
                arguments.append("".join(current))
                return ["".join(argument.split()) for argument in arguments]
        elif c == "," and depth == 1:
            arguments.append("".join(current))
            current = []
            continue
        current.append(c)
    return None


def string_error_faults(code):
    """Every std::expected whose error is a std::string: errors are core::Error values."""
    faults = []
    for found in _expected_head.finditer(code):
        arguments = template_arguments(code, found.end() - 1)
        if arguments and len(arguments) == 2 and arguments[1] in ("std::string", "conststd::string"):
            faults.append((code.count("\n", 0, found.start()) + 1,
                           "std::expected with a std::string error: answer core::Result (a core::Error)"))
    return faults


def environment_faults(code):
    """The lines that touch the process environment without the lock."""
    return [(code.count("\n", 0, found.start()) + 1, f"{found.group(0).rstrip('( ')} outside {kEnvironmentOwner}: "
             "use core::environment_variable and its neighbours")
            for found in kBareEnvironment.finditer(code)]


def shape_faults(path, folder, is_header):
    """The faults of one file of src/<folder>, each as (line, text)."""
    with open(path, errors="replace") as source:
        raw = source.read()
    faults = []
    lines = raw.count("\n") + (0 if raw.endswith("\n") or not raw else 1)
    if lines > kMaxFileLines:
        faults.append((1, f"{lines} lines, more than {kMaxFileLines}: split it by concern"))
    code = blank_comments_and_literals(raw)
    faults += string_error_faults(code)
    if path != kEnvironmentOwner:
        faults += environment_faults(code)
    for scope, end, body, outer in scopes(code):
        if scope.kind == "function":
            length = end - scope.line + 1
            if length > kMaxFunctionLines:
                faults.append((scope.line, f"{scope.name} is {length} lines long, more than "
                                           f"{kMaxFunctionLines}: split it into named steps"))
        elif scope.kind == "namespace" and is_header and scope.name:
            full = "::".join(part for part in outer + [scope.name] if part)
            parts = full.split("::")
            if parts[0] != "quorvil" or len(parts) < 2 or parts[1] == folder:
                continue
            if only_extends_another_namespace(body):
                continue
            faults.append((scope.line, f"declares namespace {full}, not its folder's quorvil::{folder}"))
    return sorted(faults)
