"""The DOS release, glimsnap-dos.zip, as a DOS user gets it: names a DOS can hold, a README.TXT
that DOS's TYPE shows, a GLIMSNAP.COM from the zip that runs on a PC and saves the host build's
file, and a GLIMTSR.COM from it that installs and uninstalls."""
import re
import tempfile
import unittest
import zipfile
from pathlib import Path

import outcomes
import pc
import pcs

ZIP = pcs.RELEASE
PC = "dosbox"  # DOSBox 0.74: what a DOS user without a DOS PC most likely runs it in
EIGHT_THREE = re.compile(r"[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?")
SCREEN_COLUMNS = 80
RELEASE_DATE = (2000, 1, 1, 0, 0, 0)  # machine/dos/release/make_zip.py
# Every exit status the program can end with on its own (the capture's run-time errors as the
# README names them: a full disk, a write-protected one, a drive that is not ready).
EXIT_STATUSES = (0, 1, 101, 150, 152, 255)
# And those of the resident capture.
RESIDENT_EXIT_STATUSES = (0, 1, 2, 3, 4)


class ReleaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not ZIP.exists():
            raise FileNotFoundError(f"{ZIP} is missing: build the project first")
        cls.zip = zipfile.ZipFile(ZIP)
        cls.addClassCleanup(cls.zip.close)

    def test_names_are_dos_names(self):
        names = self.zip.namelist()
        self.assertEqual(sorted(names), ["GLIMSNAP.COM", "GLIMTSR.COM", "README.TXT"])
        for name in names:
            self.assertRegex(name, EIGHT_THREE)

    def test_entries_hold_nothing_of_the_build(self):
        # The same program gives the same zip: one fixed date, and no extra fields, where zip
        # tools put each file's access and change times and the builder's user and group.
        for entry in self.zip.infolist():
            with self.subTest(name=entry.filename):
                self.assertEqual(entry.date_time, RELEASE_DATE)
                self.assertEqual(entry.extra, b"")

    def test_readme_is_a_dos_text_file(self):
        text = self.zip.read("README.TXT")
        self.assertNotRegex(text, rb"[^\r]\n|\r[^\n]", "a line end that is not CR LF")
        self.assertTrue(text.endswith(b"\r\n"))
        self.assertRegex(text, rb"\A[\x20-\x7E\r\n]*\Z", "not plain ASCII")
        lines = text.decode("ascii").split("\r\n")
        self.assertEqual([line for line in lines if len(line) >= SCREEN_COLUMNS], [])
        for needed in ("386", "VGA", "DOS", "GLIMSNAP", "GLIMTSR", "Print Screen", "Ctrl+Alt+S"):
            self.assertIn(needed, text.decode("ascii"))
        glimsnap, glimtsr = text.split(b"\r\nGLIMTSR - ")
        for status in EXIT_STATUSES:
            self.assertRegex(glimsnap, rb"\r\n +%d +" % status, f"exit status {status}")
        for status in RESIDENT_EXIT_STATUSES:
            self.assertRegex(glimtsr, rb"\r\n +%d +" % status, f"GLIMTSR's exit status {status}")

    def test_program_from_the_zip_runs(self):
        reason = pc.missing(PC)
        if reason:
            self.skipTest(f"DOSBox 0.74 cannot run here: {reason}")
        with tempfile.TemporaryDirectory() as folder:
            self.zip.extractall(folder)
            program = Path(folder) / "GLIMSNAP.COM"
            result = pc.run(PC, [(program, "")], keys=outcomes.ENTER_ENTER)
        self.assertEqual(result.statuses, [0], result.log)
        difference = outcomes.first_difference(result.files.get("TEST.PCX"),
                                               outcomes.host_file(outcomes.ENTER_ENTER))
        self.assertIsNone(difference, difference)

    def test_resident_program_from_the_zip_installs_and_uninstalls(self):
        reason = pc.missing(PC)
        if reason:
            self.skipTest(f"DOSBox 0.74 cannot run here: {reason}")
        with tempfile.TemporaryDirectory() as folder:
            self.zip.extractall(folder)
            program = Path(folder) / "GLIMTSR.COM"
            result = pc.run(PC, [(program, ""), (program, ""), (program, "/U"), (program, "/U")])
        self.assertEqual(result.statuses, [0, 2, 0, 4], result.log)
        self.assertIn(b"Print Screen", result.stdout[0])


if __name__ == "__main__":
    unittest.main()
