"""The demo program without a terminal, with standard streams that misbehave: endless keys, a line
far longer than the line input keeps, a script larger than a pipe holds, output to a pipe nobody
reads or that nobody empties, and standard descriptors closed at start."""
import array
import fcntl
import os
import signal
import subprocess
import tempfile
import termios
import time
import unittest
from pathlib import Path

from host_run import BINARY, TEXT_1, TEXT_2, TEXT_5, TEXT_6, TIME_LIMIT, Run, environment, run
from pcx_picture import decode_pcx, golden_mismatch
from speaker_tones import tones_in_recording

LINES_1_5_6 = f"{TEXT_1}\r\n{TEXT_5}\r\n{TEXT_6}\r\n"
LONGEST_LINE = 127  # characters the line input keeps
BELL_HERTZ = 896


def start(cwd, env, **streams):
    """The program in a new session (no terminal) with the given standard streams."""
    options = dict(stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    options.update(streams)
    return subprocess.Popen([str(BINARY)], cwd=cwd, env=env, start_new_session=True, **options)


def read_stderr_until(p, text):
    """What the program writes on standard error up to and with `text`."""
    err = b""
    deadline = time.monotonic() + TIME_LIMIT
    while text.encode() not in err:
        if time.monotonic() > deadline:
            raise AssertionError(f"{text!r} never came on standard error: {err!r}")
        chunk = os.read(p.stderr.fileno(), 65536)
        if not chunk:
            raise AssertionError(f"the program ended before {text!r}: {err!r}")
        err += chunk
    return err


def wait_until(test, what):
    deadline = time.monotonic() + TIME_LIMIT
    while not test():
        if time.monotonic() > deadline:
            raise AssertionError(f"never: {what}")
        time.sleep(0.01)


def unread(pipe):
    """The bytes in a pipe that its reader has not taken yet."""
    count = array.array("i", [0])
    fcntl.ioctl(pipe.fileno(), termios.FIONREAD, count)
    return count[0]


def blocked_writing_a_pipe(pid):
    """True once the process sleeps in a write to a full pipe. Where the kernel does not say where
    a process sleeps, a second is given for it to get there."""
    try:
        where = Path(f"/proc/{pid}/wchan").read_text()
    except OSError:
        return False
    if where in ("", "0"):
        time.sleep(1)
        return True
    return where.endswith("pipe_write")


class StreamTest(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.cwd = Path(tmp.name)

    def folder(self, name):
        path = self.cwd / name
        path.mkdir()
        return path


class EndlessKeys(StreamTest):
    """/dev/zero on standard input: keys without end, none of which ends a line. The program
    keeps taking them (its memory stays flat: bench/host_input.py measures it) and Ctrl-Break
    still ends it."""

    def test_ctrl_break_while_keys_pour_in(self):
        with open("/dev/zero", "rb") as zero:
            p = start(self.cwd, environment(None), stdin=zero)
        self.addCleanup(p.kill)
        seen = read_stderr_until(p, TEXT_2)
        time.sleep(0.5)
        self.assertIsNone(p.poll(), "the keys ended the program")
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=TIME_LIMIT)
        err = seen + err
        self.assertEqual(255, p.returncode, err)
        self.assertEqual(f"{TEXT_1}\r\n", out.decode())
        self.assertTrue(err.endswith(b"^C\n"), err[-200:])
        self.assertFalse((self.cwd / "TEST.PCX").exists())


class LongScripts(StreamTest):
    def test_a_line_of_100000_characters(self):
        # The line keeps its first 127 characters; each further key rings the bell, which sounds
        # while the keys go on instead of holding each one up for its beep, and stops soon after
        # them: the Enter comes once the keys are taken and the bell has had time to end.
        long = self.folder("long")
        env = environment("dummy", audio="disk", SDL_DISKAUDIOFILE=str(long / "speaker.raw"))
        r = Run(long, env)
        r.type("x" * 100_000)
        wait_until(lambda: unread(r.process.stdin) == 0, "the program took the keys")
        time.sleep(1)  # two beeps at the most: the one sounding and one waiting
        r.type("\n\n")
        r.close_keys()
        status, out, err = r.finish()
        self.assertEqual(0, status, err)
        self.assertEqual(LINES_1_5_6, out)
        status, _, err = run(self.folder("kept"), "x" * LONGEST_LINE + "\n\n", environment("dummy"))
        self.assertEqual(0, status, err)
        self.assertEqual(decode_pcx(self.cwd / "kept" / "TEST.PCX").indexes,
                         decode_pcx(long / "TEST.PCX").indexes)
        tones = tones_in_recording(long / "speaker.raw")
        # The bell's half period is no whole number of samples: the recording gives about 896 Hz.
        self.assertEqual(3, len(tones), tones)
        self.assertAlmostEqual(BELL_HERTZ, tones[0][0], delta=20)
        self.assertEqual([800, 600], [hertz for hertz, _ in tones[1:]], tones)

    def test_a_script_larger_than_a_pipe_holds_loses_no_key(self):
        # 120,000 keys, each x erased by the Backspace after it: a single key lost leaves a
        # character on the line or erases one of abc.
        keys = "x\b" * 60_000 + "abc\n\n"
        status, _, err = run(self.folder("long"), keys, environment("dummy"))
        self.assertEqual(0, status, err)
        status, _, err = run(self.folder("short"), "abc\n\n", environment("dummy"))
        self.assertEqual(0, status, err)
        self.assertEqual(decode_pcx(self.cwd / "short" / "TEST.PCX").indexes,
                         decode_pcx(self.cwd / "long" / "TEST.PCX").indexes)


class BrokenOutput(StreamTest):
    def test_output_to_pipes_whose_reader_has_gone(self):
        # Console lines on standard output and the texts on standard error go nowhere; the run
        # is as any other.
        for dead in [("stdout",), ("stderr",), ("stdout", "stderr")]:
            with self.subTest(dead=dead):
                folder = self.folder("-".join(dead))
                streams = {}
                for name in dead:
                    read_end, streams[name] = os.pipe()
                    os.close(read_end)
                p = start(folder, environment(None), **streams)
                for fd in streams.values():
                    os.close(fd)
                out, err = p.communicate(b"\n\n", timeout=TIME_LIMIT)
                self.assertEqual(0, p.returncode, err)
                if "stdout" not in dead:
                    self.assertEqual(LINES_1_5_6, out.decode())
                self.assertIsNone(golden_mismatch(decode_pcx(folder / "TEST.PCX")))

    def test_ctrl_break_while_standard_output_is_stuck(self):
        # Nobody empties standard output: the first console line waits in write(). Ctrl-Break
        # gets the program out all the same, with "^C" where the echo goes.
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        while True:
            try:
                os.write(write_end, b"." * 4096)
            except BlockingIOError:
                break
        os.set_blocking(write_end, True)
        p = start(self.cwd, environment(None), stdout=write_end)
        os.close(write_end)
        self.addCleanup(os.close, read_end)
        wait_until(lambda: blocked_writing_a_pipe(p.pid), "the program waits to write")
        p.send_signal(signal.SIGINT)
        try:
            _, err = p.communicate(timeout=TIME_LIMIT)
        except subprocess.TimeoutExpired:
            p.kill()
            p.communicate()
            raise AssertionError("Ctrl-Break did not end a program stuck on its output")
        self.assertEqual(255, p.returncode, err)
        self.assertTrue(err.endswith(b"^C\n"), err[-200:])


class ClosedDescriptors(StreamTest):
    """Standard descriptors closed at start are there all the same, on /dev/null, so that no file
    of the program takes one."""

    def test_standard_output_and_error_closed(self):
        p = start(self.cwd, environment(None), stdout=None, stderr=None,
                  preexec_fn=lambda: (os.close(1), os.close(2)))

        def on_null():
            try:
                return [os.readlink(f"/proc/{p.pid}/fd/{fd}") for fd in (1, 2)] == \
                    ["/dev/null", "/dev/null"]
            except OSError:
                return False
        try:
            wait_until(on_null, "descriptors 1 and 2 on /dev/null")
        finally:
            p.communicate(b"\n\n", timeout=TIME_LIMIT)
        self.assertEqual(0, p.returncode)
        self.assertIsNone(golden_mismatch(decode_pcx(self.cwd / "TEST.PCX")))

    def test_standard_input_closed(self):
        # No keys can come: Ctrl-Break at the first wait.
        p = start(self.cwd, environment(None), stdin=None, preexec_fn=lambda: os.close(0))
        _, err = p.communicate(timeout=TIME_LIMIT)
        self.assertEqual(255, p.returncode, err)
        self.assertTrue(err.endswith(b"^C\n"), err[-200:])


if __name__ == "__main__":
    unittest.main()
