"""DOSBox 0.74 (Debian's dosbox) as a PC for the DOS tests, through the DOSBox harness (dosbox.py).

    run(steps, keys=(), files=None, disk_limit=None, vga=True, timeout=60, cycles=30000,
        image=False)

Drive C: is the harness's work folder (RUN.BAT, the helper programs and what they collect); the
steps run on drive D:, a host folder that holds their programs and `files`. DOSBox 0.74 turns no
key of its own keyboard into Ctrl-Break and takes no keys from outside, so the keys are typed
ahead into the BIOS keyboard buffer by KEYS.COM, and a Ctrl-Break (last of the keys) comes the
way KEYS.COM delivers it: int 1Bh and an empty key at the first wait with the buffer empty.

DOSBox 0.74's own FAT driver cannot stand in for a full disk, so with a disk limit D: is a small
tmpfs filled until `disk_limit` bytes rounded down to whole pages are free (Result.free): the
host's ENOSPC gives real short writes, at the DOS write that meets it, since DOSBox runs with
libunbuffered.so preloaded (tests/dos/unbuffered/). Mounting needs root; elsewhere that request is
Unsupported.

With image=True, D: is instead a FAT12 floppy image made as the DOSBox-X rig makes it (the files,
and a filler so that `disk_limit` bytes rounded down to whole clusters stay free), mounted with
IMGMOUNT, so that DOSBox 0.74's own FAT driver writes the files; afterwards Result.fsck is what
`fsck.fat -n` says of the image and Result.files are read back with mtools.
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
import pc_dosboxx
from pc import Result, Unsupported  # noqa: F401 (the PC interface)

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import glimsnap_host as host  # noqa: E402

TOOLS = ("KEYS.COM", "SCREEN.COM")
FILLER = "RIGFILL.DAT"  # the file that takes the space beyond the limit; not among Result.files
SLACK = 64 * 1024  # tmpfs room beyond the files and the limit, for the filler's own rounding
# DOSBox 0.74 writes host files through C stdio, whose buffer of one block would take a DOS write
# on a full disk as done and lose it at a later write or the close; preloaded, this library makes
# every stream unbuffered, so that each DOS write meets the disk itself.
UNBUFFERED = dosbox.BUILD / "tests" / "dos" / "unbuffered" / "libunbuffered.so"

def missing():
    if shutil.which("dosbox") is None:
        return "dosbox is not installed (Debian package dosbox)"
    for name in (*TOOLS, "VECTORS.COM", "DISKERR.COM"):  # the harness copies all of them
        if not (dosbox.DOS_BUILD / name).exists():
            return f"{dosbox.DOS_BUILD / name} is missing: build the project first"
    if not UNBUFFERED.exists():
        return f"{UNBUFFERED} is missing: build the project first (target unbuffered)"
    return None


def run(steps, keys=(), files=None, disk_limit=None, vga=True, timeout=60, **options):
    pc.check_options(options, ("cycles", "image"), "DOSBox")
    typed = pc.keys_text(keys)
    if options.get("image"):
        return run_on_image(steps, typed, files, disk_limit, vga, timeout,
                            options.get("cycles", 30000))
    contents = pc.drive_files(steps, files)
    log = []
    with contextlib.ExitStack() as stack:
        harness = stack.enter_context(dosbox.Run(programs=(), cycles=options.get("cycles", 30000),
                                                 machine="svga_s3" if vga else "cga"))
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
                 *pc_batch.step_lines(steps, "C:\\"), "C:"]
        started = time.monotonic()
        harness.run(lines, env={"LD_PRELOAD": str(UNBUFFERED)})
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


def run_on_image(steps, typed, files, disk_limit, vga, timeout, cycles):
    """run() with D: a FAT12 floppy image under DOSBox 0.74's own FAT driver."""
    for tool in pc_dosboxx.DISK_TOOLS:
        if pc_dosboxx.tool(tool) is None:
            raise Unsupported(f"{tool} is not installed (Debian packages dosfstools, mtools)")
    contents = pc.drive_files(steps, files)
    log = []
    with dosbox.Run(programs=(), cycles=cycles, machine="svga_s3" if vga else "cga") as harness:
        image = harness.root / "disk.img"
        free = pc_dosboxx.make_image(image, contents, disk_limit, harness.root / "image-in")
        if disk_limit is not None and free != disk_limit:
            log.append(f"the FAT image has {free} bytes free for a limit of {disk_limit}")
        harness.mounts.append(f"IMGMOUNT D {image} -t floppy")
        lines = ["D:", *([f"C:\\KEYS {typed}"] if typed else []),
                 *pc_batch.step_lines(steps, "C:\\"), "C:"]
        started = time.monotonic()
        harness.run(lines)
        try:
            harness.wait(timeout)
        except dosbox.DosboxHung as hung:
            log.append(str(hung))
        seconds = time.monotonic() - started
        if harness.process.returncode:
            log.append(f"DOSBox ended with {harness.process.returncode}")
        log.append(harness.log)
        rig_files = pc_batch.read_tree(harness.work)
        screen, columns, rows, mode = pc_batch.parse_screen(rig_files.get(pc_batch.SCREEN_DUMP))
        fsck = pc_dosboxx.check_image(image)
        try:
            files_after = pc_dosboxx.image_files(image)
        except subprocess.CalledProcessError as error:
            files_after = {}
            log.append(f"the image's files cannot be read back: {error}")
        return Result(statuses=pc_batch.statuses(rig_files, len(steps)),
                      stdout=pc_batch.output_files(rig_files, len(steps)), files=files_after,
                      screen=screen, columns=columns, rows=rows, mode=mode,
                      log="\n".join(log).strip(), free=free, fsck=fsck, seconds=seconds)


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
