"""What DOSBox shows of GLIMSNAP.COM's graphics screen, against the file the program saved.

DOSBox runs in a real window under Xvfb; its own screenshot key (Ctrl-F5) saves the mode 12h
screen as a paletted PNG, an oracle for the screen that no one here wrote. At the second wait the
screen is the saved picture plus the outcome line, which is drawn after the save."""
import os
import subprocess
import sys
import time
import unittest
from pathlib import Path

from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import dosbox  # noqa: E402
import glimsnap_host as host  # noqa: E402

ATTEMPTS = 40  # screenshots tried, half a second apart, before the outcome line must be there


def levels(rgb):
    """The 2-bit level of each channel: DOSBox widens the DAC's 6 bits to 0, 85, 170, 255 where
    the file's colour map has 0, 84, 168, 252."""
    return tuple(round(c / 85) for c in rgb)


def screen_indexes(png, colour_map):
    """The screenshot as colour indexes of the file's colour map."""
    index_of = {levels(rgb): i for i, rgb in enumerate(colour_map)}
    with Image.open(png) as image:
        if image.size != (host.WIDTH, host.HEIGHT):
            raise AssertionError(f"the screenshot is {image.size}")
        pixels = image.convert("RGB").getdata()
        return bytes(index_of[levels(p)] for p in pixels)


def read_png(png):
    """The screenshot's RGB pixels once DOSBox has finished writing it, or None."""
    for _ in range(20):
        try:
            with Image.open(png) as image:
                return image.convert("RGB")
        except (OSError, SyntaxError):  # still being written
            time.sleep(0.1)
    return None


def shows_outcome_line(png):
    rgb = read_png(png)
    return rgb is not None and any(
        rgb.getpixel((x0 + dx, y0 + dy)) != (0, 0, 0)
        for x0, y0, _ in host.text_cells("done")
        for dx in range(host.CELL) for dy in range(host.CELL))


class Xdotool:
    def __init__(self, display):
        self.env = {**os.environ, "DISPLAY": display}

    def __call__(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                              check=True, timeout=30).stdout

    def find_window(self, name, seconds=30):
        """The first window whose name has `name`. xdotool's own --sync gives up with an X error
        when a window goes away while it looks (DOSBox opens and closes one as it starts), so the
        search is tried again until the window is there."""
        deadline = time.monotonic() + seconds
        while True:
            found = subprocess.run(["xdotool", "search", "--name", name], env=self.env,
                                   capture_output=True, text=True, timeout=30).stdout.split()
            if found:
                return found[0]
            if time.monotonic() > deadline:
                raise AssertionError(f"no window named {name!r} within {seconds} s")
            time.sleep(0.1)


class ScreenshotTest(unittest.TestCase):
    def test_dosbox_screenshot_is_the_saved_picture_and_the_outcome_line(self):
        with host.xvfb() as display, dosbox.Run() as run:
            xdotool = Xdotool(display)
            run.run(dosbox.program_commands(keys="~"), display=display)  # Enter once: the save
            try:
                window = xdotool.find_window("DOSBox")
                xdotool("windowfocus", "--sync", window)
                shot = self.screenshot_with_outcome_line(run, xdotool)
                xdotool("key", "Return")  # the second wait
                run.wait()
            finally:
                if run.process.poll() is None:
                    run.process.kill()
                    run.process.wait()
            self.assertEqual(run.status(), 0)

            picture = host.decode_pcx(run.file("TEST.PCX"))
            screen = host.Picture(screen_indexes(shot, picture.colour_map), picture.colour_map)
            self.assertEqual(host.layout_faults(screen, ["prompt", "saving", "done"]), [])
            outcome = lambda x, y: host.in_texts(x, y, ["done"]) is not None  # noqa: E731
            differ = [(x, y) for y in range(host.HEIGHT) for x in range(host.WIDTH)
                      if not outcome(x, y) and screen.at(x, y) != picture.at(x, y)]
            self.assertEqual(differ[:10], [])

    def screenshot_with_outcome_line(self, run, xdotool):
        """Takes screenshots until one shows the outcome line; returns its path."""
        for attempt in range(ATTEMPTS):
            before = set(run.captures.iterdir())
            xdotool("key", "ctrl+F5")
            for _ in range(20):
                new = set(run.captures.iterdir()) - before
                if new:
                    break
                time.sleep(0.1)
            for png in sorted(new):
                if shows_outcome_line(png):
                    return png
            time.sleep(0.5)
        raise AssertionError("no screenshot showed the outcome line")


if __name__ == "__main__":
    unittest.main()
