"""TEST.PCX in a folder that others write to as well: runs that save at the same moment, and a
sticky world-writable folder (as /tmp) where another user may have planted a TEST.PCX link."""
import os
import tempfile
import time
import unittest
from pathlib import Path

from host_run import TEXT_4A, TEXT_4B, TIME_LIMIT, Run, environment, run, shim_library
from pcx_picture import decode_pcx, golden_mismatch
from test_demo_headless import LINES_1_5_6, NOBODY, recorded_tones, recording_env

SLOW_WRITE_MS = 20  # the first run's blocks, slowed: the second starts while it writes


class TempDirTest(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.cwd = Path(tmp.name)


class RunsAtOnce(TempDirTest):
    def test_a_second_run_waits_for_the_first_and_wins(self):
        # A slow run is writing TEST.PCX when a second one saves there. Each types a line of its
        # own, so that the pictures differ. The second waits until the first has closed its file,
        # then replaces it: TEST.PCX is the second's whole picture, with nothing of the first in
        # it (without the wait, the first's later blocks land in the second's file).
        pictures = {}
        for line in ("slow", "second"):
            alone = self.cwd / f"alone-{line}"
            alone.mkdir()
            status, _, err = run(alone, f"{line}\n\n", environment(None))
            self.assertEqual(0, status, err)
            pictures[line] = decode_pcx(alone / "TEST.PCX").indexes
        shared = self.cwd / "shared"
        shared.mkdir()
        slow = Run(shared, environment(
            None, LD_PRELOAD=str(shim_library("slow_file_writes", self.cwd)),
            GLIMSNAP_SHIM_WRITE_MS=str(SLOW_WRITE_MS)))
        self.addCleanup(slow.kill)
        slow.type("slow\n\n")
        slow.close_keys()
        file = shared / "TEST.PCX"
        deadline = time.monotonic() + TIME_LIMIT
        while not (file.exists() and file.stat().st_size >= 2048):
            self.assertIsNone(slow.process.poll(), "the slow run ended before it had written much")
            self.assertLess(time.monotonic(), deadline, "the slow run never wrote")
            time.sleep(0.01)
        status, _, err = run(shared, "second\n\n", environment(None))
        self.assertEqual(0, status, err)
        self.assertIn(TEXT_4A, err)
        status, _, err = slow.finish()
        self.assertEqual(0, status, err)
        self.assertIn(TEXT_4A, err)
        try:
            got = decode_pcx(file).indexes
        except OSError as error:
            self.fail(f"TEST.PCX is no whole picture: {error}")
        self.assertEqual(pictures["second"], got, "TEST.PCX is not the second run's picture")


class PlantedLinks(TempDirTest):
    """A TEST.PCX link in a sticky world-writable folder (as /tmp) is followed only when its owner
    is the one who follows it or the folder's owner, as the kernel's fs.protected_symlinks has it;
    otherwise the file cannot be created (access denied): the two low tones and text 4b. The
    program runs as root, so the links are another user's."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("links owned by another user need root to make")

    def folder(self, name, mode, owner):
        path = self.cwd / name
        path.mkdir()
        os.chown(path, owner, owner)
        os.chmod(path, mode)  # after the chown, which clears nothing here but is plain to read
        return path

    def test_whose_link_is_followed(self):
        root = os.geteuid()
        cases = [
            # (case, folder's mode, its owner, the link's owner, the target exists, followed)
            ("another's link in a sticky folder", 0o1777, root, NOBODY, True, False),
            ("another's dangling link in a sticky folder", 0o1777, root, NOBODY, False, False),
            ("one's own link in a sticky folder", 0o1777, root, root, True, True),
            ("the folder owner's link in a sticky folder", 0o1777, NOBODY, NOBODY, True, True),
            ("another's link in a folder without the sticky bit", 0o777, root, NOBODY, True, True),
            ("another's link in a sticky folder only its owner writes", 0o1755, root, NOBODY,
             True, True),
        ]
        for case, mode, folder_owner, link_owner, exists, followed in cases:
            with self.subTest(case):
                folder = self.folder(case.replace(" ", "-").replace("'", ""), mode, folder_owner)
                target = self.cwd / f"target of {case}"
                if exists:
                    target.write_bytes(b"root's file")
                link = folder / "TEST.PCX"
                os.symlink(target, link)
                os.lchown(link, link_owner, link_owner)
                status, out, err = run(folder, "\n\n", recording_env(folder, video=None))
                self.assertEqual(0, status, err)
                self.assertEqual(LINES_1_5_6, out)
                self.assertTrue(link.is_symlink())
                tones = [hertz for hertz, _ in recorded_tones(folder)]
                if followed:
                    self.assertIn(TEXT_4A, err)
                    self.assertIsNone(golden_mismatch(decode_pcx(target)))
                else:
                    self.assertIn(TEXT_4B, err)
                    self.assertEqual([200, 50], tones)
                    if exists:
                        self.assertEqual(b"root's file", target.read_bytes())
                    else:
                        self.assertFalse(target.exists())


if __name__ == "__main__":
    unittest.main()
