#!/usr/bin/env python3
"""Every example of vellumizer-export in the README and the manual page runs
as written, over a small archive (four drawings, one broken one, an old
folder): none is a usage error, each ends as its text says it will.

    check-examples.py SOURCE_DIR BIN_DIR
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE = sys.argv.pop(1)
BIN = os.path.abspath(sys.argv.pop(1))

DRAWING = ("<?xml version='1.0' encoding='utf-8'?>\n<VisioDocument xmlns='http://schemas.microsoft.com/visio/2003/core'>"
           "<Pages><Page ID='0' NameU='Page-1'><PageSheet><PageProps><PageWidth>8.5</PageWidth><PageHeight>11</PageHeight>"
           "</PageProps></PageSheet></Page></Pages></VisioDocument>\n")


def readme_examples():
    """The batch section's command lines (a cluster's scheduler runs the others)."""
    text = open(os.path.join(SOURCE, "README.md"), encoding="utf-8").read()
    section = text[text.index("## Batch export from the command line"):text.index("## Benchmarks and checks")]
    lines = [line[4:] for line in section.split("\n") if line.startswith("    ") and "vellumizer-export" in line]
    return [[line.replace("./build/bin/", "")] for line in lines if "/shared/" not in line]


def manual_examples():
    """The EXAMPLES section's blocks, each as the shell gets it."""
    text = open(os.path.join(SOURCE, "doc/man/vellumizer-export.1"), encoding="utf-8").read()
    section = text[text.index(".SH EXAMPLES"):text.index(".SH SEE ALSO")]
    blocks = re.findall(r"^\.RS\n(.*?)^\.RE$", section, re.S | re.M)
    commands = []
    for block in blocks:
        lines = [line for line in block.split("\n") if line and not line.startswith(".")]
        commands.append([line.replace("\\-", "-").replace("\\e", "\\") for line in lines])
    return commands


def archive(folder):
    for name in ("a.vsd", "b.vsdx", "sub/c.vdx", "old/d.vsdx", "sub/old/e.vsd"):
        path = os.path.join(folder, "archive", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(DRAWING.replace("Page-1", name))
    with open(os.path.join(folder, "archive", "broken.vsd"), "w") as f:
        f.write("not a drawing")


def expected(script):
    """The statuses a script may end with (its last command's), as its example tells."""
    last = script.split("\n")[-1]
    if "--accepted" in last or "--dry-run" in last or last.startswith("vellumizer-export plan "):
        return {0}
    return {0, 1}  # the broken drawing fails where it is rendered


class Examples(unittest.TestCase):
    def run_all(self, examples):
        self.assertTrue(examples)
        with tempfile.TemporaryDirectory() as tmp:
            archive(tmp)
            env = dict(os.environ, PATH=BIN + ":" + os.environ["PATH"])
            for lines in examples:
                script = "\n".join(lines)
                with self.subTest(script):
                    done = subprocess.run(["bash", "-c", "set -o pipefail\n" + script], cwd=tmp, env=env,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)
                    self.assertIn(done.returncode, expected(script), done.stderr)
                    self.assertNotIn("Try 'vellumizer-export --help'", done.stderr)
                    if "--dry-run" in script:
                        self.assertIn("write  archive/", done.stdout)
                        planned = [line for line in done.stdout.split("\n") if line.split(" ")[0] in ("write", "skip", "copy")]
                        self.assertFalse([line for line in planned if "/old/" in line], "--exclude old/ leaves the old folders out")
            return tmp

    def test_readme(self):
        self.run_all(readme_examples())

    def test_manual(self):
        self.run_all(manual_examples())


if __name__ == "__main__":
    unittest.main()
