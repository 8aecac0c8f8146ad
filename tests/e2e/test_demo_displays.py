"""Displays that are named but give no window: DISPLAY or WAYLAND_DISPLAY naming a server that is
not there, where SDL would fall back to a driver that shows nothing; and an X server that ends
while the window is open."""
import tempfile
import unittest
from pathlib import Path

from displays import xvfb_server
from host_run import TEXT_1, TEXT_2, TEXT_3, TEXT_4A, Run, environment, run
from pcx_picture import decode_pcx, golden_mismatch
from test_demo_headless import LINES_1_5_6
from test_demo_terminal import TerminalRun
from test_demo_window import WHITE_LEVEL, YELLOW_LEVEL, Window, shows_text


def absent_x_display():
    """A DISPLAY value that no server answers: a display number with no socket and no lock file,
    high enough that no Xvfb of a parallel test takes it (they take the lowest free ones) and that
    its TCP port (6000 + number) is above the ports handed out for connections."""
    for number in range(59000, 59500):
        paths = (f"/tmp/.X11-unix/X{number}", f"/tmp/.X{number}-lock")
        if not any(Path(p).exists() for p in paths):
            return f":{number}"
    raise unittest.SkipTest("no free X display number")


class TempDirTest(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.cwd = Path(tmp.name)
        # Wayland's client library looks for its socket here; without it, it complains on
        # standard error.
        self.runtime = self.cwd / "runtime"
        self.runtime.mkdir(mode=0o700)


class UnreachableDisplay(TempDirTest):
    def test_acts_as_with_no_display(self):
        # The notice once, the texts on standard error, the same file: as with no display.
        x = absent_x_display()
        for named in [{"DISPLAY": x}, {"WAYLAND_DISPLAY": "glimsnap-none"},
                      {"DISPLAY": x, "WAYLAND_DISPLAY": "glimsnap-none"}]:
            with self.subTest(**named):
                (self.cwd / "TEST.PCX").unlink(missing_ok=True)
                env = environment(None, XDG_RUNTIME_DIR=str(self.runtime), **named)
                status, out, err = run(self.cwd, "\n\n", env)
                self.assertEqual(0, status, err)
                self.assertEqual(LINES_1_5_6, out)
                lines = err.splitlines() or [""]
                self.assertIn("no display", lines[0], err)
                for value in named.values():
                    self.assertIn(value, lines[0])
                self.assertEqual([TEXT_2, "", TEXT_3, TEXT_4A, ""], lines[1:])
                self.assertIsNone(golden_mismatch(decode_pcx(self.cwd / "TEST.PCX")))

    def test_a_driver_the_user_names_is_kept(self):
        # SDL_VIDEODRIVER=offscreen (or dummy) asks for the invisible window: it is no fallback.
        for driver in ("offscreen", "dummy"):
            with self.subTest(driver=driver):
                (self.cwd / "TEST.PCX").unlink(missing_ok=True)
                env = environment(driver, DISPLAY=absent_x_display(),
                                  XDG_RUNTIME_DIR=str(self.runtime))
                status, out, err = run(self.cwd, "\n\n", env)
                self.assertEqual(0, status, err)
                self.assertEqual(LINES_1_5_6, out)
                self.assertNotIn("no display", err)
                self.assertNotIn(TEXT_2, err)
                self.assertIsNone(golden_mismatch(decode_pcx(self.cwd / "TEST.PCX")))


class LostDisplay(TempDirTest):
    """The X server ends while the window is open: as if the window were closed, Ctrl-Break
    ends the run with status 255 and "^C" on the console, not Xlib's own exit with 1."""

    def run_until_server_dies(self, keys, shown, saved):
        with xvfb_server(1400, 1100) as (server, display):
            r = Run(self.cwd, environment(None, DISPLAY=display))
            self.addCleanup(r.kill)
            window = Window(display, self.cwd)
            window.wait_for(shows_text("prompt", YELLOW_LEVEL), "the prompt")
            if keys:
                window.type(*keys)
                window.wait_for(shows_text(shown, WHITE_LEVEL), f"the {shown} line")
            server.kill()
            server.wait()
            status, out, err = r.finish(timeout=20)
        self.assertEqual(255, status, err)
        self.assertEqual(f"{TEXT_1}\r\n^C\r\n", out)
        self.assertIn("display has gone", err)
        self.assertEqual(saved, (self.cwd / "TEST.PCX").exists())
        if saved:
            self.assertIsNone(golden_mismatch(decode_pcx(self.cwd / "TEST.PCX")))

    def test_at_the_first_wait(self):
        self.run_until_server_dies((), None, saved=False)

    def test_at_the_second_wait_after_the_save(self):
        self.run_until_server_dies(("Return",), "done", saved=True)

    def test_at_a_terminal_its_modes_come_back(self):
        with xvfb_server(1400, 1100) as (server, display):
            t = TerminalRun(self.cwd, environment(None, DISPLAY=display))
            window = Window(display, self.cwd)
            window.wait_for(shows_text("prompt", YELLOW_LEVEL), "the prompt")
            server.kill()
            server.wait()
            status, shown, _ = t.finish()
        self.assertEqual(255, status, shown)
        self.assertTrue(shown.endswith("^C\n"), repr(shown[-200:]))
        self.assertEqual(t.modes_before, t.modes_after)


if __name__ == "__main__":
    unittest.main()
