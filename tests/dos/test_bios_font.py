"""The host video BIOS's 8 x 16 glyphs against a PC's: keys typed at the first wait are echoed by the
BIOS teletype and saved with the picture, so the host build's TEST.PCX must be DOSBox's byte for
byte. The host reads its glyphs from the console font installed on this machine (console-data's
default8x16), which differs from the VGA ROM font in "-", "0", "@" and F4h alone: the lines
typed here leave those out."""
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import dosbox  # noqa: E402
import glimsnap_host as host  # noqa: E402

DEFAULT_FONT = Path("/usr/share/consolefonts/default8x16.psf.gz")


def host_file(keys):
    """The host build's TEST.PCX for `keys`, with the BIOS font of its default place."""
    env = host.environment("dummy")
    env.pop("GLIMSNAP_BIOS_FONT", None)
    with tempfile.TemporaryDirectory() as cwd:
        status, _, err = host.run(cwd, keys, env)
        if status != 0:
            raise AssertionError(f"the host build ended with {status}: {err}")
        return (Path(cwd) / "TEST.PCX").read_bytes()


def dosbox_file(keys):
    """DOSBox's TEST.PCX for `keys` in KEYS.COM's notation."""
    with dosbox.run_program(keys=keys).wait() as run:
        if run.status() != 0:
            raise AssertionError(f"GLIMSNAP.COM ended with {run.status()}: {run.log}")
        return run.file("TEST.PCX").read_bytes()


@unittest.skipIf(shutil.which("dosbox") is None, "dosbox is not installed")
class EchoInTheRomFontTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(DEFAULT_FONT.exists(),
                        f"{DEFAULT_FONT} is missing: install console-data (scripts/install-deps.sh)")

    def test_typed_lines_are_saved_as_on_a_pc(self):
        cases = [  # (host keys, DOSBox keys): at most 15 keys, what the BIOS buffer holds
            ("abc\n\n", "abc~~"),
            ("AZgjqy19#$&*?\n\n", "AZgjqy19#$&*?~~"),  # capitals, descenders, digits, signs
        ]
        for keys, dos_keys in cases:
            with self.subTest(keys=keys):
                self.assertEqual(host_file(keys), dosbox_file(dos_keys))


if __name__ == "__main__":
    unittest.main()
