"""A real X display for the tests and the benchmarks: an Xvfb server of the caller's own."""
import contextlib
import os
import shutil
import subprocess
import unittest


@contextlib.contextmanager
def xvfb_server(width=1024, height=768, options=()):
    """An Xvfb server for the block, with Xvfb's further `options`; yields (its process, the
    DISPLAY value). The block may end the server itself."""
    if shutil.which("Xvfb") is None:
        raise unittest.SkipTest("Xvfb is not installed")
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
         "-nolisten", "tcp", "-noreset", *options],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as announced:
            number = announced.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        yield server, f":{number}"
    finally:
        server.terminate()  # so that it removes its lock file and socket
        try:
            server.wait(5)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


@contextlib.contextmanager
def xvfb(width=1024, height=768):
    """An Xvfb server for the block; yields the DISPLAY value."""
    with xvfb_server(width, height) as (_, display):
        yield display
