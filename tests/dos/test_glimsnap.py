"""GLIMSNAP.COM in DOSBox 0.74, in the cases that the table of outcomes on every PC (outcomes.py)
leaves out because only DOSBox can set them up: a file that cannot be replaced (a host file
without write permission) and disk hardware errors (DISKERR.COM playing DOS's part)."""
import unittest

import host_run as host
import pc
import pcs

PC = "dosbox"
ENTER_ENTER = ["Enter", "Enter"]


def runtime_error(code):
    """The whole of standard output after the I/O error stop with `code`."""
    return rf"\ARuntime error {code:03d} at [0-9A-F]{{4}}:[0-9A-F]{{4}}\.\r\n\Z"


def closing_lines(result):
    return result.screen_lines()[:2]


@unittest.skipIf(pc.missing(PC), pc.missing(PC))
class ReadOnlyFileTest(unittest.TestCase):
    def test_old_file_is_left_alone_and_the_end_is_normal(self):
        try:
            result = pc.run(PC, [(pcs.GLIMSNAP, "")], ENTER_ENTER,
                            files={"TEST.PCX": b"an older picture"}, readonly=["TEST.PCX"])
        except pc.Unsupported as unsupported:
            self.skipTest(str(unsupported))
        self.assertEqual(result.statuses, [0], result.log)
        self.assertEqual(result.files["TEST.PCX"], b"an older picture")
        self.assertEqual(closing_lines(result), [host.TEXT_5, host.TEXT_6])


@unittest.skipIf(pc.missing(PC), pc.missing(PC))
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
            with self.subTest(call=call, error=error):
                result = pc.run(PC, [(pcs.program("DISKERR.COM"), f"{call} {error}"),
                                     (pcs.GLIMSNAP, "")], ENTER_ENTER)
                self.assertEqual(result.statuses, [0, status], result.log)
                self.assertRegex(result.stdout[1].decode("ascii"), out)
                if status == 0:
                    self.assertNotIn("TEST.PCX", result.files)
                    self.assertEqual(closing_lines(result), [host.TEXT_5, host.TEXT_6])


if __name__ == "__main__":
    unittest.main()
