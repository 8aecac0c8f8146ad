"""ENCTEST.COM on DOS PCs: the real-mode encoder of the DOS build against the C++ encoder, byte for
byte, on the known vectors, every run length at every position and 120,000 generated lines, with
flushes at every place in a line's output; then WRITE_PCX against the capture built with the C++
reader and encoder on the blank, demo, random and largest screens, the same write sizes (128,
blocks of 256, the rest, the last a full block when the data is 480 x 640 bytes) and the same
files. In DOSBox 0.74 (its recompiling core: the test is a lot of
instructions) and in QEMU with each real VGA BIOS where the QEMU rig is there."""
import importlib.util
import re
from concurrent.futures import ThreadPoolExecutor
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import dosbox  # noqa: E402

SCREENS = "BDRL"  # blank, demo, random, largest
TIME_LIMIT = 300


def check_report(test, status, output, files):
    """The program's own verdict, then the files of each screen: both captures alike."""
    test.assertEqual(status, 0, output)
    test.assertRegex(output, r"lines: \d+\r\n")
    test.assertGreaterEqual(int(re.search(r"lines: (\d+)", output).group(1)), 170000)
    test.assertTrue(output.endswith("all equal\r\n"), output)
    for screen in SCREENS:
        ours, reference = files.get(f"W{screen}.PCX"), files.get(f"C{screen}.PCX")
        test.assertIsNotNone(ours, f"no W{screen}.PCX")
        test.assertEqual(ours, reference, f"screen {screen}: WRITE_PCX's file differs")
    test.assertEqual(len(files["WB.PCX"]), 5888)  # 480 lines of 12 bytes after the header
    test.assertEqual(len(files["WL.PCX"]), 307328)  # 480 lines of 640 bytes: 1200 full blocks
    test.assertRegex(output, r"largest screen: 1201 writes\r\n")


class DosboxTest(unittest.TestCase):
    def test_real_mode_encoder_matches_the_reference(self):
        with dosbox.Run(programs=("ENCTEST.COM",), cycles="max", core="dynamic") as run:
            run.run(["C:\\ENCTEST.COM > C:\\OUT.TXT", *dosbox.status_ladder()]).wait(TIME_LIMIT)
            output = run.file("OUT.TXT").read_bytes().decode("ascii")
            files = {p.name.upper(): p.read_bytes() for p in run.work.iterdir()
                     if p.suffix.upper() == ".PCX"}
            check_report(self, run.status(), output, files)


def qemu_rig():
    if importlib.util.find_spec("pc_qemu") is None:
        return None
    import pc_qemu
    return pc_qemu


@unittest.skipIf(qemu_rig() is None, "the QEMU rig (tests/dos/pc_qemu.py) is not here")
class QemuTest(unittest.TestCase):
    def test_real_mode_encoder_matches_the_reference(self):
        rig = qemu_rig()
        reason = rig.missing()
        if reason:
            self.skipTest(reason)
        vgabioses = ("seavgabios", "lgpl", "isavga")
        with ThreadPoolExecutor(len(vgabioses)) as pool:  # the PCs side by side
            results = pool.map(lambda vgabios: rig.run(
                [(dosbox.PROGRAMS / "ENCTEST.COM", "")], vgabios=vgabios, timeout=TIME_LIMIT),
                vgabioses)
            for vgabios, result in zip(vgabioses, results):
                with self.subTest(vgabios=vgabios):
                    output = result.stdout[0].decode("ascii", "replace")
                    check_report(self, result.statuses[0], output, result.files)


if __name__ == "__main__":
    unittest.main()
