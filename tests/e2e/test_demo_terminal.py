"""The demo program at a terminal (a pseudo-terminal that is its controlling terminal), with no
display: the console lines go to the terminal even with standard output redirected, the keys are
read from it a key at a time, Ctrl-C there is Ctrl-Break, and the terminal's modes come back."""
import os
import pty
import re
import select
import tempfile
import termios
import time
import unittest
from pathlib import Path

from glimsnap_host import (BINARY, TEXT_1, TEXT_2, TEXT_4A, TEXT_5, TEXT_6, TIME_LIMIT,
                           decode_pcx, environment)

CLEAR = "\x1b[H\x1b[2J"


class TerminalRun:
    """glimsnap on a new pseudo-terminal, standard output redirected to a file."""

    def __init__(self, cwd, env=None):
        self.cwd = cwd
        self.output = b""
        env = env or environment(None)
        self.pid, self.master = pty.fork()
        if self.pid == 0:  # the child: its terminal is the pseudo-terminal
            try:
                os.chdir(cwd)
                out = os.open("stdout.txt", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                os.dup2(out, 1)
                os.execve(str(BINARY), [str(BINARY)], env)
            finally:
                os._exit(127)
        self.modes_before = termios.tcgetattr(self.master)

    def wait_for(self, text):
        deadline = time.monotonic() + TIME_LIMIT
        while text.encode() not in self.output:
            if time.monotonic() > deadline or not self.read(deadline - time.monotonic()):
                raise AssertionError(f"{text!r} never came on the terminal: {self.output!r}")

    def read(self, timeout):
        ready, _, _ = select.select([self.master], [], [], max(timeout, 0))
        if not ready:
            return False
        try:
            chunk = os.read(self.master, 65536)
        except OSError:  # the terminal's other side has closed
            return False
        self.output += chunk
        return bool(chunk)

    def type(self, keys):
        os.write(self.master, keys)

    def finish(self):
        """(exit status, what the terminal showed, what came on standard output)."""
        deadline = time.monotonic() + TIME_LIMIT
        while self.read(deadline - time.monotonic()):
            pass
        _, status = os.waitpid(self.pid, 0)
        self.modes_after = termios.tcgetattr(self.master)
        os.close(self.master)
        # The terminal turns each LF into CR LF on the way out; lines are compared with LF alone.
        shown = re.sub(r"\r+\n", "\n", self.output.decode())
        return (os.waitstatus_to_exitcode(status), shown,
                (Path(self.cwd) / "stdout.txt").read_text())


class AtATerminal(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.cwd = Path(tmp.name)

    def test_enter_twice(self):
        t = TerminalRun(self.cwd)
        t.wait_for(TEXT_2)
        t.type(b"\r")
        t.wait_for(TEXT_4A)
        t.type(b"\r")
        status, shown, redirected = t.finish()
        self.assertEqual(0, status, shown)
        self.assertEqual("", redirected)
        self.assertTrue(shown.startswith(f"{TEXT_1}\n"), repr(shown[:200]))
        # Back in text mode the screen is cleared: texts 5 and 6 are its first lines.
        self.assertTrue(shown.endswith(f"{CLEAR}{TEXT_5}\n{TEXT_6}\n"), repr(shown[-200:]))
        self.assertEqual(t.modes_before, t.modes_after)
        decode_pcx(self.cwd / "TEST.PCX")

    def test_keys_typed_ahead_are_kept(self):
        t = TerminalRun(self.cwd)
        t.type(b"ab\r\r")
        status, shown, _ = t.finish()
        self.assertEqual(0, status, shown)
        self.assertTrue(shown.endswith(f"{TEXT_5}\n{TEXT_6}\n"), repr(shown[-200:]))

    def test_ctrl_c_at_the_terminal(self):
        t = TerminalRun(self.cwd)
        t.wait_for(TEXT_2)
        t.type(b"\x03")
        status, shown, redirected = t.finish()
        self.assertEqual(255, status, shown)
        self.assertEqual("", redirected)
        self.assertTrue(shown.endswith("^C\n"), repr(shown[-200:]))
        self.assertNotIn(TEXT_5, shown)
        self.assertEqual(t.modes_before, t.modes_after)
        self.assertFalse((self.cwd / "TEST.PCX").exists())


if __name__ == "__main__":
    unittest.main()
