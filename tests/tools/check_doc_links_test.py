#!/usr/bin/env python3
# The documentation's link check on a small tree: each broken link it must name with its file
# and line (an inline link, a picture, a reference definition, a link out of docs/ that does not
# exist, a link whose file is missing behind its anchor), and the links it must let pass (a file
# beside the page, one in a folder above, a folder, a picture that exists, an anchor of the
# page, a file with an anchor, a web address, a link inside a code span, a fenced block or an
# indented block).
import os
import subprocess
import sys
import tempfile

checker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-doc-links")

files = {
    "README.md": (
        "# Title\n"
        "See the [guide](docs/guide.md) and [its part](docs/guide.md#part).\n"
        "![windows](docs/pictures/overview.png)\n"
        "A [missing page](docs/gone.md) here.\n"
        "Web: [site](https://example.org/x.md), [mail](mailto:a@b.c), [top](#title).\n"
        "Code: `[not a link](nowhere.md)`.\n"
        "```\n[fenced](nowhere.md)\n```\n"
        "    [indented](nowhere.md)\n"
        "[ref]: docs/guide.md\n"
        "[bad ref]: docs/nothing.md\n"
    ),
    "docs/guide.md": (
        "# Guide\n"
        "Back to the [README](../README.md), the [docs folder](../docs/), a [sibling](other.md).\n"
        "![missing picture](pictures/gone.png)\n"
        "A [page with its anchor gone](missing.md#anchor) and [out of the tree](../../outside.md).\n"
    ),
    "docs/other.md": "# Other\n",
    "docs/pictures/overview.png": "png",
}

expected = [
    "README.md:4: docs/gone.md",
    "README.md:12: docs/nothing.md",
    "docs/guide.md:3: pictures/gone.png",
    "docs/guide.md:4: missing.md#anchor",
    "docs/guide.md:4: ../../outside.md",
]

with tempfile.TemporaryDirectory() as folder:
    root = os.path.join(folder, "tree")
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
    run = subprocess.run([sys.executable, checker, root], capture_output=True, text=True)
    found = run.stdout.splitlines()
    if run.returncode != 1 or found != expected:
        print(f"status {run.returncode}, expected 1; found:\n" + "\n".join(found))
        print("expected:\n" + "\n".join(expected))
        sys.exit(1)
    for name in ("docs/gone.md", "docs/nothing.md", "docs/pictures/gone.png", "docs/missing.md"):
        with open(os.path.join(root, name), "w", encoding="utf-8") as file:
            file.write("")
    with open(os.path.join(root, "..", "outside.md"), "w", encoding="utf-8") as file:
        file.write("")
    run = subprocess.run([sys.executable, checker, root], capture_output=True, text=True)
    if run.returncode != 0 or run.stdout:
        print(f"with every file there: status {run.returncode}, output:\n{run.stdout}")
        sys.exit(1)
print("the link check finds every broken link and lets the others pass")
