"""The QEMU and Bochs rigs and their stand-in DOS, under PROBE.COM (the DOS machine layer's file
calls, each call's code on standard output) and DISKERR.COM: the byte limit's short writes, the
steps' statuses and outputs kept apart, file names as DOS stores them, read-only files, a program
that stays resident, and the frames read back however they are cut. The runs go in parallel, as
CTest runs the DOS tests."""
import concurrent.futures
import sys
import unittest

import pc_bochs
import pc_qemu
import standin

DOS = standin.BUILD / "machine" / "dos"
PCS = {"QEMU": pc_qemu, "Bochs": pc_bochs}


def probe(name):
    return (DOS / "PROBE.COM", name)


def codes(stdout):
    """PROBE.COM's report: {"create": code, "write": code, "written": bytes, "close": code}."""
    lines = stdout.decode("ascii").split("\r\n")
    return {line.split()[0]: int(line.split()[1]) for line in lines if line.count(" ") == 1}


CASES = [
    # name, steps, run arguments, statuses, files wanted (None: must not exist), bytes written
    ("a write past the limit comes back short", [probe("A.TXT")], {"disk_limit": 3},
     [0], {"A.TXT": b"hel"}, [3]),
    ("the limit counts every file of the run", [probe("A.TXT"), probe("B.TXT")],
     {"disk_limit": 7}, [0, 0], {"A.TXT": b"hello", "B.TXT": b"he"}, [5, 2]),
    ("a file created again gives its room back", [probe("A.TXT"), probe("A.TXT")],
     {"disk_limit": 5}, [0, 0], {"A.TXT": b"hello"}, [5, 5]),
    ("each step has its status; names are stored as DOS stores them",
     [probe("DIR\\A.TXT"), probe("c:\\longfilename.text"), probe("RO.TXT"), probe("B?.TXT")],
     {"files": {"RO.TXT": b"old"}, "readonly": ["RO.TXT"]},
     [3, 0, 5, 3], {"LONGFILE.TEX": b"hello", "RO.TXT": b"old", "DIR\\A.TXT": None}, [None, 5]),
    ("a resident program keeps its memory and its hooks",
     [(DOS / "DISKERR.COM", "C 0"), probe("A.TXT")], {}, [0, 150], {"A.TXT": None}, [None]),
]


def run_case(rig, steps, arguments):
    return rig.run(steps, timeout=60, **arguments)


class RigTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pcs = {name: rig for name, rig in PCS.items() if rig.missing() is None}
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            cls.results = {(pc, case[0]): pool.submit(run_case, rig, case[1], case[2])
                           for pc, rig in cls.pcs.items() for case in CASES}
            cls.results = {key: future.result() for key, future in cls.results.items()}

    def test_cases(self):
        if not self.pcs:
            self.skipTest(f"QEMU: {pc_qemu.missing()}; Bochs: {pc_bochs.missing()}")
        for pc in self.pcs:
            for name, steps, _, statuses, files, written in CASES:
                with self.subTest(pc=pc, case=name):
                    result = self.results[pc, name]
                    self.assertEqual(result.statuses, statuses, result.log)
                    for file, data in files.items():
                        self.assertEqual(result.files.get(file), data, file)
                    reports = [codes(out) for out in result.stdout]
                    self.assertEqual([r.get("written") for r in reports][:len(written)], written)
                    for report, status in zip(reports, statuses):
                        if "create" in report:
                            self.assertEqual(report["create"], status)
                    self.assertIn("PROBE.COM", result.files)  # the programs are on the drive


class StreamTest(unittest.TestCase):
    """Frames cut anywhere (a pipe or a socket hands them over in pieces) read the same, and what
    an emulator prints before the stand-in starts is kept apart."""

    FRAMES = (b"Bochs banner: BIOS <bochs:1> c\n" + standin.BOOT_MARK + b"S\x00K"
              + b"C\x05OUT.TXT\x00" + b"W\x05\x03\x00abc" + b"W\x01\x02\x00hi" + b"X\x05"
              + b"E\x07\x00" + b"S\x01" + b"W\x02\x01\x00!" + b"E\xff\x00"
              + b"V\x03\x02\x01\x00\x00\x00" + b"x\x07y\x07" + b"Q" + b"ignored after the end")

    def read(self, pieces):
        stream = standin.Stream(2, {})
        waits = sum(stream.feed(piece) for piece in pieces)
        return waits, stream.result("", 0, []), stream.preamble

    def test_pieces_read_as_the_whole(self):
        whole = self.read([self.FRAMES])
        bytewise = self.read([self.FRAMES[i:i + 1] for i in range(len(self.FRAMES))])
        for got in (whole, bytewise):
            waits, result, preamble = got
            self.assertEqual(waits, 1)
            self.assertEqual(preamble, b"Bochs banner: BIOS <bochs:1> c\n")
            self.assertEqual(result.statuses, [7, 255])
            self.assertEqual(result.stdout, [b"hi", b"!"])
            self.assertEqual(result.files, {"OUT.TXT": b"abc"})
            self.assertEqual((result.mode, result.columns, result.rows), (3, 2, 1))
            self.assertEqual(result.screen_lines(), ["xy"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + ["-v"])
