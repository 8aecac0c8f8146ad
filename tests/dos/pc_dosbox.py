"""DOSBox 0.74 (Debian's dosbox) as a PC for the DOS tests, through the DOSBox harness (dosbox.py).

    run(steps, keys=(), files=None, disk_limit=None, vga=True, timeout=60, cycles=30000)

Drive C: is the harness's work folder (RUN.BAT, the helper programs and what they collect); the
steps run on drive D:, a host folder that holds their programs and `files`. DOSBox 0.74 turns no
key of its own keyboard into Ctrl-Break and takes no keys from outside, so the keys are typed
ahead into the BIOS keyboard buffer by KEYS.COM, and a Ctrl-Break (last of the keys) comes the
way KEYS.COM delivers it: int 1Bh and an empty key at the first wait with the buffer empty.

Keys that KEYS.COM cannot put in the buffer (CtrlAltS) and pauses (pc.py) are typed on DOSBox's
own keyboard instead, so that the BIOS's int 09h (and int 15h AH=4Fh) takes them: DOSBox runs in
a window under an Xvfb of the run's own, KEYWAIT.COM announces each wait for a key by creating
C:\WAIT.001, C:\WAIT.002 ..., and the rig types the next key into the window with xdotool.
Ctrl-Break cannot be typed that way (DOSBox's keyboard turns no key into it), nor Print Screen,
which never reaches DOSBox's keyboard.

DOSBox 0.74's own FAT driver cannot stand in for a full disk, so with a disk limit D: is a small
tmpfs filled until `disk_limit` bytes rounded down to whole pages are free (Result.free): the
host's ENOSPC gives real short writes. Mounting needs root; elsewhere that request is Unsupported.
"""
import contextlib
import os
import shutil
import subprocess
import sys
import time
import unittest
from pathlib import Path

import dosbox
import pc_batch
import pc
from pc import Result, Unsupported  # noqa: F401 (the PC interface)

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import glimsnap_host as host  # noqa: E402

TOOLS = ("KEYS.COM", "SCREEN.COM")
FILLER = "RIGFILL.DAT"  # the file that takes the space beyond the limit; not among Result.files
SLACK = 64 * 1024  # tmpfs room beyond the files and the limit, for the filler's own rounding
# DOSBox 0.74 writes host files through C stdio, whose buffer is one block of the host's file
# system: a DOS write that fits in the buffer always succeeds, and the disk's refusal shows only at
# a later write or the close. A disk that fills up within the first block cannot be shown.
HOST_BLOCK = 4096

# KEYS.COM's notation of the key tokens; other single characters stand for themselves.
KEYS_NOTATION = {"Enter": "~", "Backspace": "^", "CtrlBreak": "!"}


def missing():
    if shutil.which("dosbox") is None:
        return "dosbox is not installed (Debian package dosbox)"
    for name in (*TOOLS, "VECTORS.COM", "DISKERR.COM"):  # the harness copies all of them
        if not (dosbox.DOS_BUILD / name).exists():
            return f"{dosbox.DOS_BUILD / name} is missing: build the project first"
    return None


def keys_text(keys):
    """The command tail of KEYS.COM that types `keys`."""
    pc.check_keys(keys)
    if "CtrlBreak" in keys and list(keys).index("CtrlBreak") != len(keys) - 1:
        raise Unsupported("KEYS.COM delivers one Ctrl-Break, after the other keys")
    text = ""
    for key in keys:
        if key in KEYS_NOTATION:
            text += KEYS_NOTATION[key]
        elif (len(key) != 1 or key in "".join(KEYS_NOTATION.values())
              or not (key.isalnum() or key == " ")):
            raise Unsupported(f"KEYS.COM cannot type {key!r}")
        else:
            text += key
    if text.startswith(" "):
        raise Unsupported("KEYS.COM cannot type a leading blank (it skips them)")
    return text


# xdotool's names of the key tokens typed into the window; other characters stand for themselves.
WINDOW_KEYS = {"Enter": "Return", "Backspace": "BackSpace", " ": "space", "CtrlAltS": "ctrl+alt+s"}
WINDOW_SECONDS = 30  # for DOSBox's window to appear


def window_keys(keys):
    """The keys as xdotool names (pauses as they are), when they must be typed into the window;
    None when KEYS.COM can type them."""
    pc.check_keys(keys)
    if not any(pc.is_pause(k) or k in ("CtrlAltS", "PrintScreen") for k in keys):
        return None
    names = []
    for key in keys:
        if key == "PrintScreen":
            raise Unsupported("DOSBox 0.74's keyboard never gets the Print Screen key")
        if key == "CtrlBreak":
            raise Unsupported("DOSBox 0.74's keyboard turns no key into Ctrl-Break")
        if pc.is_pause(key) or key in WINDOW_KEYS:
            names.append(WINDOW_KEYS.get(key, key))
        elif len(key) == 1 and key.isascii() and key.isalnum():
            names.append(key)
        else:
            raise Unsupported(f"no X key name for {key!r} here")
    return names


def type_at_waits(harness, display, names, timeout):
    """Types `names` into DOSBox's window, one at each wait that KEYWAIT.COM announces on C:,
    the key after a pause when it is due, until DOSBox ends; a line per key typed."""
    env = {**os.environ, "DISPLAY": display}
    xdotool = ["xdotool"]
    window, waits, due, typed = None, 0, None, []
    pending = list(names)
    start = time.monotonic()

    def press():
        nonlocal window, due
        if window is None:
            window = find_window(env)
        key = pending.pop(0)
        subprocess.run([*xdotool, "windowfocus", "--sync", window, "key", key], env=env,
                       check=True, timeout=10, capture_output=True)
        typed.append(f"{time.monotonic() - start:.3f} s: {key}")
        due = None
        if pending and pc.is_pause(pending[0]):
            due = time.monotonic() + pending.pop(0)

    while harness.process.poll() is None and time.monotonic() - start < timeout:
        if due is not None and time.monotonic() >= due:
            press()
        if (harness.work / f"WAIT.{waits + 1:03d}").exists():
            waits += 1
            if due is None and pending:
                if pc.is_pause(pending[0]):
                    due = time.monotonic() + pending.pop(0)
                else:
                    press()
        time.sleep(0.05)
    return typed


def find_window(env):
    end = time.monotonic() + WINDOW_SECONDS
    while True:
        found = subprocess.run(["xdotool", "search", "--name", "DOSBox"], env=env,
                               capture_output=True, text=True, timeout=30).stdout.split()
        if found:
            return found[0]
        if time.monotonic() > end:
            raise RuntimeError("DOSBox's window did not appear")
        time.sleep(0.1)


def run(steps, keys=(), files=None, disk_limit=None, vga=True, timeout=60, **options):
    pc.check_options(options, ("cycles",), "DOSBox")
    names = window_keys(keys)
    typed = keys_text(keys) if names is None else ""
    if disk_limit is not None and disk_limit < HOST_BLOCK:
        raise Unsupported(f"a disk that fills up within its first {HOST_BLOCK} bytes: DOSBox "
                          "0.74's buffered host writes report it at a later write")
    contents = pc.drive_files(steps, files)
    log = []
    with contextlib.ExitStack() as stack:
        harness = stack.enter_context(dosbox.Run(programs=("KEYWAIT.COM",) if names else (),
                                                 cycles=options.get("cycles", 30000),
                                                 machine="svga_s3" if vga else "cga"))
        display = stack.enter_context(host.xvfb()) if names is not None else None
        free = None
        if disk_limit is None:
            drive = harness.root / "d"
            drive.mkdir()
        else:
            drive = stack.enter_context(small_disk(sum(map(len, contents.values())), disk_limit))
        for name, data in contents.items():
            (drive / name).write_bytes(data)
        if disk_limit is not None:
            free = fill(drive, disk_limit)
            if free != disk_limit:
                log.append(f"the tmpfs has {free} bytes free for a limit of {disk_limit}")
        harness.mount_folder(drive, "D")
        lines = ["D:", *([f"C:\\KEYS {typed}"] if typed else []),
                 *(["C:\\KEYWAIT C:\\WAIT"] if names is not None else []),
                 *pc_batch.step_lines(steps, "C:\\"), "C:"]
        started = time.monotonic()
        harness.run(lines, display=display)
        if names is not None:
            log.append("keys typed: " + ", ".join(type_at_waits(harness, display, names,
                                                                timeout)))
        try:
            harness.wait(timeout)
        except dosbox.DosboxHung as hung:
            log.append(str(hung))
        seconds = time.monotonic() - started
        log.append(harness.log)
        rig_files = pc_batch.read_tree(harness.work)
        statuses = pc_batch.statuses(rig_files, len(steps))
        stdout = pc_batch.output_files(rig_files, len(steps))
        screen, columns, rows, mode = pc_batch.parse_screen(rig_files.get(pc_batch.SCREEN_DUMP))
        files_after = {name: data for name, data in pc_batch.read_tree(drive).items()
                       if name != FILLER}
    return Result(statuses=statuses, stdout=stdout, files=files_after, screen=screen,
                  columns=columns, rows=rows, mode=mode, log="\n".join(log).strip(), free=free,
                  seconds=seconds)


@contextlib.contextmanager
def small_disk(used, limit):
    """A tmpfs with room for `used` bytes of files and `limit` bytes more."""
    size = (used + limit + SLACK + 4095) // 4096 * 4096
    try:
        with host.tmpfs(size) as disk:
            yield disk
    except unittest.SkipTest as skip:
        raise Unsupported(f"a disk limit needs a tmpfs: {skip}") from None


def fill(disk, limit):
    """Fills `disk` until `limit` bytes (rounded down to its blocks) are free; the bytes free."""
    stat = os.statvfs(disk)
    extra = stat.f_bavail * stat.f_frsize - limit // stat.f_frsize * stat.f_frsize
    (disk / FILLER).write_bytes(b"\xE5" * max(extra, 0))
    stat = os.statvfs(disk)
    return stat.f_bavail * stat.f_frsize
