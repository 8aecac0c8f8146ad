"""GLIMSNAP.COM in DOSBox, as a user at the DOS prompt would run it: the saved file against the
host build's, the echo of typed keys in the BIOS font, a file that cannot be replaced, a full
disk, a machine without a VGA, and Ctrl-Break at a wait."""
import os
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import dosbox  # noqa: E402
import glimsnap_host as host  # noqa: E402

ECHO_CELL = (8, 16)  # the BIOS's character cell in 640 x 480 mode


def host_capture(keys):
    """The TEST.PCX that the host build writes for the same keys."""
    with tempfile.TemporaryDirectory() as cwd:
        status, _, err = host.run(cwd, keys, host.environment("dummy"))
        if status != 0:
            raise AssertionError(f"the host build ended with {status}: {err}")
        return (Path(cwd) / "TEST.PCX").read_bytes()


def runtime_error(code):
    """The whole of standard output after the I/O error stop with `code`."""
    return rf"\ARuntime error {code:03d} at [0-9A-F]{{4}}:[0-9A-F]{{4}}\.\r\n\Z"


def standard_output(run):
    return run.file("OUT.TXT").read_bytes().decode("ascii")


def closing_lines(run):
    return run.screen()[:2]


class EnterEnterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dos = dosbox.run_program(keys="~~").wait()
        cls.saved = cls.dos.file("TEST.PCX")

    @classmethod
    def tearDownClass(cls):
        cls.dos.close()

    def test_ends_normally_with_the_closing_lines(self):
        self.assertEqual(self.dos.status(), 0)
        self.assertEqual(closing_lines(self.dos), [host.TEXT_5, host.TEXT_6])

    def test_file_is_the_host_builds_byte_for_byte(self):
        self.assertIsNotNone(self.saved, "no TEST.PCX")
        self.assertEqual(self.saved.read_bytes(), host_capture("\n\n"))

    def test_file_is_the_test_pattern(self):
        picture = host.decode_pcx(self.saved)
        self.assertEqual(host.layout_faults(picture, ["prompt", "saving"]), [])
        self.assertIsNone(host.golden_mismatch(picture))


class TypedKeysTest(unittest.TestCase):
    def test_typed_characters_are_saved_at_the_top_left(self):
        with dosbox.run_program(keys="abc~~").wait() as run:
            self.assertEqual(run.status(), 0)
            picture = host.decode_pcx(run.file("TEST.PCX"))
        width, height = ECHO_CELL
        echo = lambda x, y: x < 3 * width and y < height  # noqa: E731
        # Everything else is the pattern as it is without the echo.
        self.assertEqual(host.layout_faults(picture, ["prompt", "saving"], skip=echo), [])
        cells = []
        for i in range(3):
            cell = bytes(picture.at(x, y) for y in range(height)
                         for x in range(i * width, (i + 1) * width))
            self.assertLessEqual(set(cell), {0, host.WHITE}, f"cell {i} holds other colours")
            self.assertIn(host.WHITE, cell, f"cell {i} is empty")
            cells.append(cell)
        self.assertEqual(len(set(cells)), 3, "a, b and c are not three different glyphs")


@dosbox.needs_root
class ReadOnlyFileTest(unittest.TestCase):
    def test_old_file_is_left_alone_and_the_end_is_normal(self):
        with dosbox.Run() as run:
            old = run.work / "TEST.PCX"
            old.write_bytes(b"an older picture")
            old.chmod(0o444)
            run.run(dosbox.program_commands(keys="~~"), user="nobody").wait()
            self.assertEqual(run.status(), 0)
            self.assertEqual(old.read_bytes(), b"an older picture")
            self.assertEqual(closing_lines(run), [host.TEXT_5, host.TEXT_6])


@dosbox.needs_root
class FullDiskTest(unittest.TestCase):
    # DOSBox 0.74's own FAT driver cannot stand in for a full disk: on an image that fills up it
    # dies of an arithmetic fault, and on a full one it reports writes as done. A host folder on
    # a small tmpfs gives real short writes (the host's ENOSPC), as a full disk does.
    SIZE = 64 * 1024
    FREE = 8192  # room for the header and a few blocks, not for the picture

    def test_runtime_error_101_on_standard_output(self):
        with dosbox.Run() as run, host.tmpfs(self.SIZE) as disk:
            filler = disk / "FILLER.DAT"
            stat = os.statvfs(disk)
            filler.write_bytes(b"\xE5" * (stat.f_bavail * stat.f_frsize - self.FREE))
            run.mount_folder(disk)
            run.run(["D:", *dosbox.program_commands(keys="~~", redirect="C:\\OUT.TXT")]).wait()
            self.assertEqual(run.status(), 101)
            self.assertRegex(standard_output(run), runtime_error(101))
            saved = (disk / "TEST.PCX").read_bytes()
            self.assertEqual(len(saved), self.FREE)  # the disk took what it could
            self.assertEqual(saved, host_capture("\n\n")[:self.FREE])


class DiskErrorTest(unittest.TestCase):
    """A write-protected or not-ready disk, as DOS reports it (DISKERR.COM plays DOS's part):
    the call fails with no prompt and the run time sees 150 + the device error."""

    def test_device_errors(self):
        cases = [  # (failing call, device error, exit status, standard output)
            ("W", 0, 150, runtime_error(150)),  # write-protected
            ("W", 2, 152, runtime_error(152)),  # not ready
            ("C", 0, 0, r"\A\Z"),  # the creation fails: the capture gives up, the end is normal
        ]
        for call, error, status, out in cases:
            with self.subTest(call=call, error=error), dosbox.Run() as run:
                run.run(dosbox.program_commands(keys="~~", redirect="C:\\OUT.TXT",
                                                before=[f"C:\\DISKERR {call} {error}"])).wait()
                self.assertEqual(run.status(), status)
                self.assertRegex(standard_output(run), out)
                if status == 0:
                    self.assertIsNone(run.file("TEST.PCX"))
                    self.assertEqual(closing_lines(run), [host.TEXT_5, host.TEXT_6])


class NoVgaTest(unittest.TestCase):
    def test_graphics_error_stop_on_a_cga(self):
        with dosbox.Run(machine="cga") as run:
            commands = dosbox.program_commands(keys="~~", before=["C:\\VECTORS > C:\\V1.TXT"],
                                               after=["C:\\VECTORS > C:\\V2.TXT"])
            run.run(commands).wait()
            self.assertEqual(run.status(), 1)
            self.assertIsNone(run.file("TEST.PCX"))
            screen = run.screen()
            self.assertIn(host.TEXT_1, screen)
            self.assertEqual(screen[screen.index(host.TEXT_1) + 1], host.BGI_ERROR)
            self.assertEqual(run.file("V2.TXT").read_text(), run.file("V1.TXT").read_text())


class CtrlBreakTest(unittest.TestCase):
    def test_break_at_a_wait_ends_with_255_and_vectors_restored(self):
        for keys, saved in [("!", False), ("~!", True)]:  # at the first wait, at the second
            with self.subTest(keys=keys), dosbox.Run() as run:
                commands = dosbox.program_commands(keys=keys,
                                                   before=["C:\\VECTORS > C:\\V1.TXT"],
                                                   after=["C:\\VECTORS > C:\\V2.TXT"])
                run.run(commands).wait()
                self.assertEqual(run.status(), 255)
                self.assertEqual(run.file("TEST.PCX") is not None, saved)
                # The prompt runs programs after it, and finds the vectors as they were.
                self.assertIsNotNone(run.file("V2.TXT"))
                self.assertEqual(run.file("V2.TXT").read_text(), run.file("V1.TXT").read_text())


if __name__ == "__main__":
    unittest.main()
