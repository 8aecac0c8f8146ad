"""Runs the host build of glimsnap as a user would and reads back what it leaves behind.

A run is the real binary in a folder of the test's choosing, in a new session (so there is no
controlling terminal and the console lines come on standard output), with its keys on standard
input. The saved picture is decoded by two independent decoders, Pillow and netpbm's pcxtoppm,
which must agree; the demo's picture is then checked against its layout, built here from the
positions and colours the program draws, and against a golden copy.
"""
import array
import contextlib
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from PIL import Image

HERE = Path(__file__).resolve().parent
BUILD = Path(os.environ.get("GLIMSNAP_BUILD", HERE.parents[1] / "build"))
BINARY = BUILD / "glimsnap"
GOLDEN = HERE / "golden" / "demo.png"
TIME_LIMIT = 60  # seconds; a run that takes longer has hung

WIDTH, HEIGHT = 640, 480
WHITE, YELLOW = 15, 14

TEXT_1 = "This program requires EGAVGA.BIN"
TEXT_2 = "Press ENTER to save this screen to file TEST.PCX"
TEXT_3 = "Saving screen . . ."
TEXT_4A = "Done, press enter."
TEXT_4B = "Save unsucessful, press enter."
TEXT_5 = "Fast Glimsnap transfer by Quennel."
TEXT_6 = "Remember, source code is included."
BGI_ERROR = "BGI Error: Graphics not initialized (use InitGraph)"
RUNTIME_ERROR = re.compile(r"Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n")

# (text, x, y, colour) of each text the program draws in graphics mode; one 8 x 8 cell a character.
TEXTS = {
    "prompt": (TEXT_2, 129, 420, YELLOW),
    "saving": (TEXT_3, 25, 445, WHITE),
    "done": (TEXT_4A, 25, 460, WHITE),
    "unsuccessful": (TEXT_4B, 25, 460, WHITE),
}
CELL = 8


def environment(video, audio="dummy", **extra):
    """The environment of a run. video: an SDL video driver name, or None for a machine with no
    display at all (no DISPLAY, no SDL_VIDEODRIVER), where the screen lives in memory."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER")}
    if video is not None:
        env["SDL_VIDEODRIVER"] = video
    env["SDL_AUDIODRIVER"] = audio
    env.update(extra)
    return env


class Run:
    """A started glimsnap process with pipes on all three standard streams."""

    def __init__(self, cwd, env, user=None, preexec_fn=None):
        """preexec_fn runs in the child before the program starts (to set a resource limit)."""
        command = [str(BINARY)]
        if user is not None:
            command = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups"] + command
        self.process = subprocess.Popen(
            command, cwd=cwd, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, start_new_session=True, preexec_fn=preexec_fn)
        self.stdout = b""
        self.stderr = b""

    def type(self, keys):
        """keys: text (sent as UTF-8) or bytes (sent as they are)."""
        self.process.stdin.write(keys if isinstance(keys, bytes) else keys.encode())
        self.process.stdin.flush()

    def close_keys(self):
        self.process.stdin.close()

    def wait_for_stderr(self, text, timeout=TIME_LIMIT):
        """Reads standard error until `text` has come, while the program keeps running."""
        deadline = time.monotonic() + timeout
        fd = self.process.stderr.fileno()
        while text.encode() not in self.stderr:
            left = deadline - time.monotonic()
            if left <= 0:
                self.kill()
                raise AssertionError(f"{text!r} never came on standard error: {self.stderr!r}")
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    raise AssertionError(f"the program ended before {text!r}: {self.stderr!r}")
                self.stderr += chunk

    def signal(self, sig):
        self.process.send_signal(sig)

    def finish(self, timeout=TIME_LIMIT):
        """Waits for the end, leaving standard input as it is (open or closed); returns (exit
        status, stdout text, stderr text)."""
        keys, self.process.stdin = self.process.stdin, None
        try:
            out, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError(f"glimsnap did not end within {timeout} s")
        finally:
            if not keys.closed:
                keys.close()
        self.stdout += out
        self.stderr += err
        return self.process.returncode, self.stdout.decode(), self.stderr.decode()

    def kill(self):
        with contextlib.suppress(ProcessLookupError):
            os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait()
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            if stream is not None:
                stream.close()


def run(cwd, keys, env, user=None, preexec_fn=None):
    """One whole run with `keys` on standard input, which then ends."""
    r = Run(cwd, env, user, preexec_fn)
    r.type(keys)
    r.close_keys()
    return r.finish()


# ---- Shims preloaded into the program ----

def shim_library(name, folder):
    """Builds shims/`name`.c into a library in `folder` for LD_PRELOAD; skips the test where
    there is no C compiler."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        raise unittest.SkipTest("no C compiler for the shim")
    library = Path(folder) / f"{name}.so"
    subprocess.run([compiler, "-shared", "-fPIC", "-o", str(library),
                    str(HERE / "shims" / f"{name}.c"), "-ldl"], check=True)
    return library


# ---- Small disks ----

@contextlib.contextmanager
def tmpfs(size):
    """A fresh tmpfs of `size` bytes, mounted for the length of the block. Skips the test where
    mounting is not allowed (not root, or root in a container without the right to mount)."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("mounting a tmpfs needs root")
    path = tempfile.mkdtemp(prefix="glimsnap-disk-")
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", path],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if mounted.returncode != 0:
        os.rmdir(path)
        raise unittest.SkipTest(f"cannot mount a tmpfs here: {mounted.stderr.strip()}")
    try:
        yield Path(path)
    finally:
        subprocess.run(["umount", "-l", path], check=False)
        os.rmdir(path)


def remount_read_only(path):
    subprocess.run(["mount", "-o", "remount,ro", str(path)], check=True)


# ---- The saved picture ----

class Picture:
    """A decoded 640 x 480 x 16 picture: a colour index per pixel and the 16-entry colour map."""

    def __init__(self, indexes, colour_map):
        self.indexes = indexes        # bytes, row by row
        self.colour_map = colour_map  # 16 (r, g, b)

    def at(self, x, y):
        return self.indexes[y * WIDTH + x]

    def rgb(self, x, y):
        return self.colour_map[self.at(x, y)]


def decode_pcx(path):
    """Decodes with Pillow, checks that pcxtoppm gives the same colours pixel for pixel."""
    with Image.open(path) as image:
        if image.size != (WIDTH, HEIGHT) or image.mode != "P":
            raise AssertionError(f"{path}: {image.size} {image.mode}")
        indexes = image.tobytes()
        flat = image.getpalette()[:48]
        rgb = image.convert("RGB").tobytes()
    colour_map = [tuple(flat[3 * i:3 * i + 3]) for i in range(16)]
    ppm = subprocess.run(["pcxtoppm", str(path)], check=True, capture_output=True).stdout
    if ppm_pixels(ppm) != rgb:
        raise AssertionError(f"{path}: pcxtoppm and Pillow decode different pictures")
    return Picture(indexes, colour_map)


def ppm_pixels(ppm):
    """The pixel bytes of a binary PPM (P6) of 640 x 480 with maxval 255."""
    fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
    if not fields or tuple(map(int, fields.groups())) != (WIDTH, HEIGHT, 255):
        raise AssertionError(f"unexpected pcxtoppm output: {ppm[:20]!r}")
    return ppm[fields.end():]


def text_cells(name):
    """(x0, y0, character) of each 8 x 8 cell of one of the program's texts."""
    text, x, y, _ = TEXTS[name]
    return [(x + CELL * i, y, ch) for i, ch in enumerate(text)]


def in_texts(x, y, names):
    for name in names:
        text, tx, ty, _ = TEXTS[name]
        if tx <= x < tx + CELL * len(text) and ty <= y < ty + CELL:
            return name
    return None


def layout_index(x, y):
    """The colour of pixel (x, y) of the test pattern without its texts: the bars in their white
    frame above, colour 0 below."""
    if y > 400:
        return 0
    if y in (0, 400) or x in (0, 639):
        return WHITE
    return x // 40


def layout_faults(picture, names, skip=lambda x, y: False):
    """What differs from the test pattern with the texts `names`: pixels outside the texts that
    are not the pattern's, text pixels in another colour than the text's, cells of a character
    that show nothing and cells of a space that show something. At most a few of each. Pixels
    for which `skip` is true are not looked at."""
    faults = []
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if skip(x, y):
                continue
            name = in_texts(x, y, names)
            got = picture.at(x, y)
            if name is None and got != layout_index(x, y):
                faults.append(f"({x}, {y}) is {got}, not {layout_index(x, y)}")
            elif name is not None and got not in (0, TEXTS[name][3]):
                faults.append(f"({x}, {y}) in {name} is {got}")
            if len(faults) > 10:
                return faults
    for name in names:
        for x0, y0, ch in text_cells(name):
            lit = any(picture.at(x0 + dx, y0 + dy) for dx in range(CELL) for dy in range(CELL))
            if lit != (ch != " "):
                faults.append(f"the cell of {ch!r} at ({x0}, {y0}) in {name} is wrong")
    return faults


def golden_mismatch(picture, golden=GOLDEN):
    """None when the picture is the golden one; otherwise a message naming the golden file and
    the actual picture, written beside it for a person to compare."""
    with Image.open(golden) as image:
        same = image.tobytes() == picture.indexes and \
            image.getpalette()[:48] == [c for rgb in picture.colour_map for c in rgb]
    if same:
        return None
    actual = golden.with_name(golden.stem + ".actual.png")
    save_png(picture, actual)
    return f"the picture differs from {golden}; the actual one is in {actual}"


def save_png(picture, path):
    image = Image.frombytes("P", (WIDTH, HEIGHT), picture.indexes)
    image.putpalette([c for rgb in picture.colour_map for c in rgb])
    image.save(path)


# ---- What the speaker played ----

SAMPLE_RATE = 48000  # the speaker's audio format: signed 16-bit native-endian, one channel


def tones_in_recording(path, shortest=0.02):
    """The tones in a recording of SDL's disk audio driver, as (hertz, seconds) in order. A square
    wave's half periods of one length make one tone; silence ends it. Bits shorter than `shortest`
    seconds (the cut half period where one tone gives way to the next) are left out."""
    samples = array.array("h")
    samples.frombytes(Path(path).read_bytes())
    runs = []  # [sign, length] of each stretch of samples of one sign
    for s in samples:
        sign = (s > 0) - (s < 0)
        if runs and runs[-1][0] == sign:
            runs[-1][1] += 1
        else:
            runs.append([sign, 1])
    tones = []  # [half period in samples, samples in all]
    after_silence = True
    for sign, length in runs:
        if sign == 0:
            after_silence = True
            continue
        if not after_silence and abs(tones[-1][0] - length) <= 1:
            tones[-1][1] += length
        else:
            tones.append([length, length])
        after_silence = False
    return [(round(SAMPLE_RATE / (2 * half)), total / SAMPLE_RATE)
            for half, total in tones if total >= shortest * SAMPLE_RATE]


# ---- A real X display ----

@contextlib.contextmanager
def xvfb_server(width=1024, height=768):
    """An Xvfb server for the block; yields (its process, the DISPLAY value). The block may end
    the server itself."""
    if shutil.which("Xvfb") is None:
        raise unittest.SkipTest("Xvfb is not installed")
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
         "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as announced:
            number = announced.readline().strip()
        if not number:
            raise AssertionError("Xvfb did not start")
        yield server, f":{number}"
    finally:
        server.terminate()
        server.wait()


@contextlib.contextmanager
def xvfb(width=1024, height=768):
    """An Xvfb server for the block; yields the DISPLAY value."""
    with xvfb_server(width, height) as (_, display):
        yield display

