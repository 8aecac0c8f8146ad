"""Reads the PCX files the program saves and checks the demo's picture.

The picture is decoded by two independent decoders, Pillow and netpbm's pcxtoppm, which must
agree; the demo's picture is then checked against its layout, built here from the positions and
colours the program draws, and against a golden copy.
"""
import re
import subprocess
from pathlib import Path

from PIL import Image

from host_run import TEXT_2, TEXT_3, TEXT_4A, TEXT_4B

GOLDEN = Path(__file__).resolve().parent / "golden" / "demo.png"

WIDTH, HEIGHT = 640, 480
WHITE, YELLOW = 15, 14

# (text, x, y, colour) of each text the program draws in graphics mode; one 8 x 8 cell a character.
TEXTS = {
    "prompt": (TEXT_2, 129, 420, YELLOW),
    "saving": (TEXT_3, 25, 445, WHITE),
    "done": (TEXT_4A, 25, 460, WHITE),
    "unsuccessful": (TEXT_4B, 25, 460, WHITE),
}
CELL = 8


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
