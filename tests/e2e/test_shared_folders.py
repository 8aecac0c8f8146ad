"""TEST.PCX in a folder that others write to as well: runs that save at the same moment, and a
sticky world-writable folder (as /tmp) where another user may have planted a TEST.PCX link."""
import tempfile
import time
import unittest
from pathlib import Path

from glimsnap_host import (TEXT_4A, TIME_LIMIT, Run, decode_pcx, environment, run,
                           shim_library)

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
        self.assertEqual(pictures["second"], decode_pcx(file).indexes)


if __name__ == "__main__":
    unittest.main()
