"""GLIMSNAP.COM in DOSBox 0.74, in the cases that the table of outcomes on every PC (outcomes.py)
leaves out because only DOSBox can set them up: a file that cannot be replaced (a host file
without write permission) and disk hardware errors (DISKERR.COM playing DOS's part)."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import dosbox  # noqa: E402
import glimsnap_host as host  # noqa: E402


def runtime_error(code):
    """The whole of standard output after the I/O error stop with `code`."""
    return rf"\ARuntime error {code:03d} at [0-9A-F]{{4}}:[0-9A-F]{{4}}\.\r\n\Z"


def standard_output(run):
    return run.file("OUT.TXT").read_bytes().decode("ascii")


def closing_lines(run):
    return run.screen()[:2]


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


if __name__ == "__main__":
    unittest.main()
