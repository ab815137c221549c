#!/usr/bin/env python3
"""The manual pages and shell completions say what --help says.

    cli_docs_test.py WAYPOST MAN_PAGE BASH_COMPLETION ZSH_COMPLETION
    cli_docs_test.py --debug-tool WAYPOST_DEBUG MAN_PAGE   (needs a display)

Walks `waypost --help` and every subcommand's --help, then checks that the
manual page lists each command with each of its options, that the bash
completion offers them where they belong (run in bash, as COMP_WORDS), that
the zsh completion declares them (zsh -n when zsh is there), and that man
renders the page without a warning. For waypost-debug: every option of its
--help is in its page.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = sys.argv[1:]
sys.argv[1:] = []


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=60, **kwargs)


class Node:
    """One command of the --help tree."""

    def __init__(self, path):
        self.path = path  # ["ntlm", "negotiate"]
        self.options = []  # ["-h", "--help", ...]
        self.valued = {}  # option -> value name, for options taking one
        self.choices = {}  # option -> the values it accepts, when --help lists them
        self.positionals = []
        self.subcommands = []


def help_tree(waypost, path=()):
    """The tree --help prints, read section by section."""
    result = run([waypost, *path, "--help"])
    assert result.returncode == 0, (path, result.stderr)
    node = Node(list(path))
    section = None
    for line in result.stdout.splitlines():
        if re.match(r"^\S.*:$", line):
            section = line[:-1]
            continue
        match = re.match(r"^  (\S+)(?: (\S+))?", line)
        if not match:
            continue
        word, value = match.group(1), match.group(2)
        if section == "Options" and word.startswith("-"):
            names = word.split(",")
            node.options += names
            if value and re.match(r"^[A-Z][A-Z|_:]*(:\{.*\})?$", value):
                for name in names:
                    node.valued[name] = value.split(":")[0]
                    braces = re.search(r"\{(.*)\}", value)
                    if braces:
                        node.choices[name] = sorted(braces.group(1).split(","))
        elif section == "Positionals":
            node.positionals.append(word)
        elif section == "Subcommands":
            node.subcommands.append(help_tree(waypost, (*path, word)))
    return node


def walk(node):
    yield node
    for sub in node.subcommands:
        yield from walk(sub)


def roff_plain(text):
    """The roff source as words: font changes dropped, escapes undone."""
    text = re.sub(r"\\f[BIRP]", "", text)
    return text.replace("\\-", "-").replace("\\&", "").replace("\\e", "\\")


def man_sections(page):
    """{"waypost detect": text, ...} from the page's .SS blocks, and the
    OPTIONS section as "waypost"."""
    sections = {}
    current = None
    for line in open(page, encoding="utf-8"):
        heading = re.match(r'^\.S([SH]) "?([^"\n]*)"?$', line)
        if heading:
            current = roff_plain(heading.group(2)) if heading.group(1) == "S" else (
                "waypost" if heading.group(2) == "OPTIONS" else None)
            sections.setdefault(current, "")
            continue
        if current:
            sections[current] += roff_plain(line)
    return sections


def check_renders(testcase, page):
    """man formats the page with every groff warning on (-ww), and says nothing."""
    if shutil.which("man") is None:
        testcase.skipTest("man is not installed")
    env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", LC_ALL="C.UTF-8")
    result = run(["man", "--warnings=w", "-E", "UTF-8", "-l", page], env=env)
    testcase.assertEqual(result.returncode, 0, result.stderr)
    testcase.assertEqual(result.stderr, "", "man warned about the page")
    testcase.assertIn("NAME", result.stdout)
    return result.stdout


def bash_complete(completion, words, cwd=None):
    """What bash offers for the command line `words` (the last one is the
    word being completed), with the completion file loaded."""
    script = (
        f"source {shlex_quote(os.path.abspath(completion))} || exit 3\n"
        "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1))\n"
        "_waypost\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n"
    )
    result = run(["bash", "-c", script, "bash", *words], cwd=cwd)
    assert result.returncode == 0, result.stderr
    return sorted(line for line in result.stdout.splitlines() if line)


ZSH_DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "testdata", "zsh_complete.zsh")


def zsh_complete(completion, line, cwd):
    """What zsh offers for the command line `line` (completed at its end),
    with the completion file's folder in $fpath."""
    result = run(["zsh", "-f", ZSH_DRIVER, os.path.dirname(os.path.abspath(completion)), line], cwd=cwd)
    assert result.returncode == 0, result.stderr
    return sorted(set(line for line in result.stdout.splitlines() if line))


def shlex_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


class WaypostDocsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.waypost, cls.page, cls.bash, cls.zsh = ARGS
        cls.tree = help_tree(cls.waypost)
        cls.nodes = list(walk(cls.tree))

    def test_the_tree_is_read(self):
        # The walk itself must find the tree, or every check below is empty.
        paths = [" ".join(n.path) for n in self.nodes]
        for expected in ("detect", "pac", "ntlm", "ntlm authenticate"):
            self.assertIn(expected, paths)
        self.assertIn("--registry", next(n for n in self.nodes if n.path == ["detect"]).options)

    def test_page_has_every_command_and_option(self):
        sections = man_sections(self.page)
        for node in self.nodes:
            name = " ".join(["waypost", *node.path])
            with self.subTest(command=name):
                self.assertIn(name, sections, "no section for the command")
                words = set(re.findall(r"-{1,2}[A-Za-z][\w-]*|\b[A-Z]+\b", sections[name]))
                for option in node.options + node.positionals:
                    self.assertIn(option, words)
                for sub in node.subcommands:
                    self.assertIn(" ".join(["waypost", *sub.path]), sections)

    def test_page_renders_without_warnings(self):
        text = check_renders(self, self.page)
        self.assertIn("waypost detect", text)
        self.assertIn("EXIT STATUS", text)

    def test_bash_offers_each_commands_options_and_subcommands(self):
        for node in self.nodes:
            with self.subTest(command=node.path):
                offered = bash_complete(self.bash, ["waypost", *node.path, "-"])
                self.assertEqual(offered, sorted(set(node.options)))
                if node.subcommands:
                    offered = bash_complete(self.bash, ["waypost", *node.path, ""])
                    self.assertEqual(offered, sorted(s.path[-1] for s in node.subcommands))

    def test_bash_completes_values(self):
        detect = next(n for n in self.nodes if n.path == ["detect"])
        self.assertEqual(detect.valued["--browser"], "NAME")
        choices = detect.choices["--browser"]
        self.assertIn("mozilla", choices)
        with tempfile.TemporaryDirectory() as folder:
            for name in ("proxy.pac", "proxy.reg", "other.txt"):
                open(os.path.join(folder, name), "w").close()
            cases = [
                # words, what bash must offer
                (["waypost", "detect", "--browser", ""], None),
                (["waypost", "detect", "--browser", "=", ""], None),
                (["waypost", "detect", "--browser", "="], None),
                (["waypost", "detect", "--browser", "m"], [c for c in choices if c.startswith("m")]),
                (["waypost", "pac", "--pac", "proxy."], ["proxy.pac", "proxy.reg"]),
                (["waypost", "detect", "--registry", "=", "p"], ["proxy.pac", "proxy.reg"]),
                # An option's value that is a command's name is no command.
                (["waypost", "pac", "--pac", "ntlm", "--f"], ["--first"]),
                (["waypost", "detect", "--browser=ie", "--"],
                 sorted(o for o in detect.options if o.startswith("--"))),
                (["waypost", "-v", "ntlm", "neg"], ["negotiate"]),
                (["waypost", "ntlm", "negotiate", "--d"], ["--domain"]),
                # A value typed freely: nothing to offer, and no option either.
                (["waypost", "pac", "--url", ""], []),
            ]
            for words, expected in cases:
                with self.subTest(words=words):
                    offered = bash_complete(self.bash, words, cwd=folder)
                    self.assertEqual(offered, choices if expected is None else expected)

    def test_zsh_declares_each_option(self):
        text = open(self.zsh, encoding="utf-8").read()
        self.assertTrue(text.startswith("#compdef waypost\n"))
        for node in self.nodes:
            function = "_" + "_".join(["waypost", *node.path])
            body = re.search(r"^" + re.escape(function) + r"\(\) \{\n(.*?)^\}", text, re.S | re.M)
            with self.subTest(command=node.path):
                self.assertIsNotNone(body, f"no function {function}")
                for option in node.options:
                    self.assertRegex(body.group(1), r"'[^']*?" + re.escape(option) + r"[=\[]")
                for sub in node.subcommands:
                    self.assertIn(f"'{sub.path[-1]}:", body.group(1))
        if shutil.which("zsh"):
            result = run(["zsh", "-n", self.zsh])
            self.assertEqual(result.returncode, 0, result.stderr)

    def test_zsh_completes(self):
        # zsh checks an _arguments spec only when it completes with it.
        if shutil.which("zsh") is None:
            self.skipTest("zsh is not installed")
        detect = next(n for n in self.nodes if n.path == ["detect"])
        choices = detect.choices["--browser"]
        cases = [(" ".join(["waypost", *n.path, "-"]), sorted(set(n.options))) for n in self.nodes]
        cases += [(" ".join(["waypost", *n.path, ""]), sorted(s.path[-1] for s in n.subcommands))
                  for n in self.nodes if n.subcommands]
        cases += [
            ("waypost detect --browser=", choices),
            ("waypost detect --browser m", [c for c in choices if c.startswith("m")]),
            ("waypost pac --pac proxy.", ["proxy.pac", "proxy.reg"]),
            ("waypost pac --pac ntlm --f", ["--first"]),
            ("waypost -v detect --", sorted(o for o in detect.options if o.startswith("--"))),
        ]
        with tempfile.TemporaryDirectory() as folder:
            for name in ("proxy.pac", "proxy.reg", "other.txt"):
                open(os.path.join(folder, name), "w").close()
            for line, expected in cases:
                with self.subTest(line=line):
                    self.assertEqual(zsh_complete(self.zsh, line, folder), expected)


class DebugToolDocsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program, cls.page = ARGS[1:]

    def test_page_has_every_option_of_its_help(self):
        result = run([self.program, "--help"])
        usage = result.stdout + result.stderr
        self.assertIn("Usage:", usage)
        options = re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*)", usage.split("\n", 1)[1])
        self.assertIn("--help", options)
        page = roff_plain(open(self.page, encoding="utf-8").read())
        for option in options:
            self.assertRegex(page, r"(?<![\w-])" + re.escape(option) + r"(?![\w-])")
        for parameter in re.findall(r"\[([a-z][a-z ]+)\]", usage.splitlines()[0]):
            self.assertIn(parameter, page)

    def test_page_renders_without_warnings(self):
        check_renders(self, self.page)


if __name__ == "__main__":
    case = DebugToolDocsTest if ARGS and ARGS[0] == "--debug-tool" else WaypostDocsTest
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(case)
    sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
