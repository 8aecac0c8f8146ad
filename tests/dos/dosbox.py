"""Runs DOS programs of the glimsnap build in DOSBox, headless, and collects what they leave behind.

A run gets a fresh work folder mounted as drive C: with the build's .COM files in it, a generated
configuration, a temporary HOME (DOSBox writes its own configuration there otherwise) and a time
limit. DOSBox itself always ends with status 0, so the program's exit status is taken with an
IF ERRORLEVEL ladder into STATUS.TXT; the text screen is dumped into SCREEN.TXT by SCREEN.COM.
"""
import os
import shutil
import signal
import subprocess
import tempfile
import unittest
from pathlib import Path

BUILD = Path(os.environ.get("GLIMSNAP_BUILD", Path(__file__).resolve().parents[2] / "build"))
DOS_BUILD = BUILD / "machine" / "dos"
TIME_LIMIT = 120  # seconds; a run that takes longer has hung

CONFIG = """\
[sdl]
fullscreen=false
output=surface
[dosbox]
machine={machine}
memsize=16
captures={captures}
[render]
frameskip=0
aspect=false
scaler=none
[cpu]
core={core}
cputype={cputype}
cycles={cycles}
[mixer]
nosound=true
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[dos]
xms=false
ems=false
umb=false
[autoexec]
{autoexec}
"""


# Read-only files need DOSBox run as another user (root ignores file permissions), and the full
# disk a tmpfs mount: both need root.
needs_root = unittest.skipUnless(os.geteuid() == 0, "needs root (runuser, mount)")


class DosboxHung(AssertionError):
    pass


def status_ladder(variable="ST"):
    """Batch lines that leave the last program's exit status in STATUS.TXT."""
    lines = [f"SET {variable}=none"]
    lines += [f"IF ERRORLEVEL {n} SET {variable}={n}" for n in range(256)]
    lines.append(f"ECHO %{variable}%>C:\\STATUS.TXT")
    return lines


class Run:
    """One DOSBox session in its own work folder (self.work, drive C:)."""

    def __init__(self, programs=("GLIMSNAP.COM",), cycles=30000, machine="svga_s3", core="normal"):
        self.root = Path(tempfile.mkdtemp(prefix="glimsnap-dos-"))
        self.work = self.root / "c"
        self.home = self.root / "home"
        self.captures = self.root / "captures"
        for d in (self.work, self.home, self.captures):
            d.mkdir()
        for name in ("KEYS.COM", "SCREEN.COM", "VECTORS.COM", "DISKERR.COM") + tuple(programs):
            shutil.copy(require(name), self.work / name)
        self.cycles = cycles  # a fixed number per millisecond, or "max"
        self.core = core  # DOSBox's CPU core: normal (an interpreter) or dynamic (a recompiler)
        self.machine = machine  # DOSBox's: svga_s3 has a VGA, cga has no graphics mode 12h
        self.mounts = []
        self.log = ""

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def mount_folder(self, folder, letter="D"):
        """Mounts a host folder as drive `letter`."""
        self.mounts.append(f"MOUNT {letter} {folder}")

    def run(self, commands, user=None, env=None, display=None):
        """Runs the DOS `commands` (batch lines after the mounts, current drive C:) and waits
        for DOSBox to end. `user`: run DOSBox as that user (file permissions then apply)."""
        # DOSBox keeps the autoexec in a small buffer: the commands go into a batch file.
        batch = ["@ECHO OFF", *self.mounts, *commands]
        (self.work / "RUN.BAT").write_bytes("\r\n".join(batch).encode("ascii") + b"\r\n")
        autoexec = [f"MOUNT C {self.work}", "C:", "CALL C:\\RUN.BAT", "EXIT"]
        config = self.root / "dosbox.conf"
        cycles = self.cycles if self.cycles == "max" else f"fixed {self.cycles}"
        config.write_text(CONFIG.format(captures=self.captures, cycles=cycles, core=self.core,
                                        cputype="386",
                                        machine=self.machine, autoexec="\n".join(autoexec)))
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.home),
                       "SDL_AUDIODRIVER": "dummy"}
        if display:
            environment["DISPLAY"] = display
        else:
            environment["SDL_VIDEODRIVER"] = "dummy"
        environment.update(env or {})
        command = ["dosbox", "-conf", str(config)]
        if user:
            # Folders open to the user; files readable, their write permission left as it is.
            for path in [self.root, *self.root.rglob("*")]:
                mode = path.stat().st_mode
                os.chmod(path, mode | 0o777 if path.is_dir() else mode | 0o444)
            settings = [f"{k}={v}" for k, v in environment.items()]
            command = ["runuser", "-u", user, "--", "env", *settings, *command]
        self.process = subprocess.Popen(command, env=environment, cwd=self.root,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        start_new_session=True, text=True)
        return self

    def wait(self, timeout=TIME_LIMIT):
        try:
            self.log, _ = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.log, _ = self.process.communicate()
            raise DosboxHung(f"DOSBox did not end within {timeout} s; its log:\n{self.log}")
        return self

    def status(self):
        """The exit status recorded by status_ladder(), or None."""
        path = self.work / "STATUS.TXT"
        text = path.read_text(errors="replace").strip() if path.exists() else "none"
        return None if text == "none" else int(text)

    def screen(self, name="SCREEN.TXT"):
        """The 25 lines of a dumped text screen, trailing blanks removed."""
        raw = (self.work / name).read_bytes()
        return [line.decode("cp437").rstrip() for line in raw.split(b"\r\n")[:25]]

    def file(self, name):
        """A file the program left on drive C:, found whatever case DOSBox gave its name."""
        for path in self.work.iterdir():
            if path.name.upper() == name.upper():
                return path
        return None


def require(name):
    path = DOS_BUILD / name
    if not path.exists():
        raise FileNotFoundError(f"{path} is missing: build the project first (target dos_programs)")
    return path


def program_commands(keys="", program="GLIMSNAP.COM", redirect=None, before=(), after=()):
    """Batch lines that type `keys` (KEYS.COM's notation: ~ is Enter, ! is Ctrl-Break), run
    `program` from C:, record its exit status and dump the text screen."""
    line = f"C:\\{program}" + (f" > {redirect}" if redirect else "")
    return [*before, *([f"C:\\KEYS {keys}"] if keys else []), line, *status_ladder(),
            "C:\\SCREEN C:\\SCREEN.TXT", *after]


def run_program(keys="", program="GLIMSNAP.COM", redirect=None, **kwargs):
    """A Run of program_commands() in a fresh work folder; the caller waits and closes it."""
    run = Run(programs=(program,))
    return run.run(program_commands(keys, program, redirect), **kwargs)
