"""cmake --install into a prefix of the test's own: the program, its man page and the README land
in their usual places, the pages installed beside the README link only to files installed with
them, the installed program runs, and man renders the page with no warnings and names every
environment variable that the program reads."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from host_run import BUILD, TEXT_1, environment

SOURCE = Path(os.environ.get("GLIMSNAP_SOURCE", Path(__file__).resolve().parents[2]))
# The target of a Markdown link or image: [text](target) or ![text](target).
MARKDOWN_LINK = re.compile(r"\]\(([^)\s]+)\)")


def man(*args):
    """man's text and warnings for a page, at a fixed width, without a pager."""
    return subprocess.run(["man", "--warnings", "-P", "cat", *args], capture_output=True,
                          text=True, env={**os.environ, "MANWIDTH": "80", "LC_ALL": "C.UTF-8"})


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.prefix = Path(cls.tmp.name) / "usr"
        done = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(cls.prefix)],
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError(f"cmake --install failed: {done.stdout}{done.stderr}")
        cls.page = cls.prefix / "share/man/man1/glimsnap.1"

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_files_in_their_places(self):
        binary = self.prefix / "bin/glimsnap"
        self.assertTrue(os.access(binary, os.X_OK), binary)
        for installed, source in [
                (self.page, SOURCE / "docs/glimsnap.1"),
                (self.prefix / "share/doc/glimsnap/README.md", SOURCE / "README.md"),
                (self.prefix / "share/doc/glimsnap/docs/window.png", SOURCE / "docs/window.png"),
                (self.prefix / "share/doc/glimsnap/docs/dos.md", SOURCE / "docs/dos.md")]:
            with self.subTest(installed=installed):
                self.assertEqual(installed.read_bytes(), source.read_bytes())

    def test_installed_pages_link_only_to_installed_files(self):
        docs = self.prefix / "share/doc/glimsnap"
        pages = sorted(docs.rglob("*.md"))
        self.assertIn(docs / "README.md", pages)
        for page in pages:
            for target in MARKDOWN_LINK.findall(page.read_text()):
                if re.match(r"[a-z]+:", target):  # a URL
                    continue
                with self.subTest(page=page.relative_to(docs), link=target):
                    self.assertTrue((page.parent / target.split("#")[0]).exists(),
                                    "not installed: name it as a path in the source tree")

    def test_installed_program_runs(self):
        with tempfile.TemporaryDirectory() as cwd:
            r = subprocess.run([str(self.prefix / "bin/glimsnap")], input=b"\n\n", cwd=cwd,
                               env=environment("dummy"), capture_output=True,
                               start_new_session=True, timeout=60)
            self.assertEqual(0, r.returncode, r.stderr)
            self.assertIn(TEXT_1, r.stdout.decode())
            self.assertTrue((Path(cwd) / "TEST.PCX").exists())

    def test_man_renders_the_page_without_warnings(self):
        self.assertIsNotNone(shutil.which("man"), "man is missing: install man-db")
        for args in (["-l", str(self.page)], ["-M", str(self.prefix / "share/man"), "glimsnap"]):
            with self.subTest(args=args):
                shown = man(*args)
                self.assertEqual(0, shown.returncode, shown.stderr)
                self.assertEqual("", shown.stderr)
                for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "EXIT STATUS",
                                "ENVIRONMENT", "FILES"):
                    self.assertRegex(shown.stdout, rf"(?m)^{heading}$")
        # groff's own check, with every warning on.
        checked = subprocess.run(["groff", "-man", "-ww", "-z", str(self.page)],
                                 capture_output=True, text=True)
        self.assertEqual(("", 0), (checked.stderr, checked.returncode))

    def test_page_names_every_variable_the_program_reads(self):
        names = set()
        for path in (SOURCE / "machine").rglob("*.[ch]*"):
            text = path.read_text(errors="replace")
            names |= set(re.findall(r'getenv\("([A-Z_][A-Z0-9_]*)"\)', text))
            names |= set(re.findall(r'"(GLIMSNAP_[A-Z0-9_]+)"', text))
        self.assertIn("SDL_VIDEODRIVER", names)  # the search finds what it should
        shown = man("-l", str(self.page)).stdout
        environment_section = shown[shown.index("\nENVIRONMENT\n"):shown.index("\nFILES\n")]
        listed = set(re.findall(r"(?m)^ {7}([A-Z_][A-Z0-9_]*)$|^ {7}([A-Z_][A-Z0-9_]*) {2,}",
                                environment_section))
        listed = {a or b for a, b in listed}
        self.assertEqual(set(), names - listed)


if __name__ == "__main__":
    unittest.main()
