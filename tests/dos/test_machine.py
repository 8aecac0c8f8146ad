"""The DOS machine layer under PROBE.COM in DOSBox: start-up and exit, standard output against
the text screen, the DOS error codes of the file calls, the 79-character name rule, and the
interrupt vectors put back at exit."""
import unittest

import dosbox


def probe_lines(run, name):
    return run.file(name).read_text().split()


class MachineTest(unittest.TestCase):
    def test_files_output_status_and_vectors(self):
        name_80 = "SUB\\" + ".\\" * 36 + "XYZ" + "Q"  # 80 characters: the Q must be dropped
        self.assertEqual(len(name_80), 80)
        with dosbox.Run(programs=("PROBE.COM",)) as run:
            (run.work / "SUB").mkdir()
            commands = ["C:\\VECTORS > C:\\V1.TXT"]
            cases = [("HELLO.TXT", 0), (name_80, 0), ("NODIR\\X.TXT", 3)]
            for i, (name, _) in enumerate(cases):
                commands += [f"C:\\PROBE {name} > C:\\OUT{i}.TXT", *dosbox.status_ladder(),
                             f"COPY C:\\STATUS.TXT C:\\ST{i}.TXT > NUL"]
            commands += ["C:\\VECTORS > C:\\V2.TXT", "C:\\SCREEN C:\\SCREEN.TXT"]
            run.run(commands).wait()

            for i, (name, code) in enumerate(cases):
                with self.subTest(name=name):
                    self.assertEqual(int(run.file(f"ST{i}.TXT").read_text()), code)
                    out = probe_lines(run, f"OUT{i}.TXT")
                    # Standard output goes to the redirection; the text screen does not.
                    self.assertEqual(out[:3], ["stdout", "create", f"{code:05d}"])
                    self.assertNotIn("screen", out)
            self.assertEqual(probe_lines(run, "OUT0.TXT")[3:],
                             ["write", "00000", "written", "00005", "close", "00000"])
            self.assertEqual(run.file("HELLO.TXT").read_bytes(), b"hello")
            self.assertEqual([p.name for p in (run.work / "SUB").iterdir()], ["XYZ"])
            self.assertEqual(run.screen().count("screen"), len(cases))
            self.assertEqual(run.file("V1.TXT").read_text(), run.file("V2.TXT").read_text())

    @dosbox.needs_root
    def test_file_without_write_permission_is_access_denied(self):
        with dosbox.Run(programs=("PROBE.COM",)) as run:
            old = run.work / "OLD.TXT"
            old.write_bytes(b"old")
            old.chmod(0o444)
            run.run(["C:\\PROBE OLD.TXT > C:\\OUT.TXT", *dosbox.status_ladder()],
                    user="nobody").wait()
            # DOS says 5 (access denied); DOSBox 0.74 says 2 (file not found) for a host file
            # that it cannot open for writing. Either way the code is the system's own.
            self.assertIn(run.status(), (2, 5))
            self.assertEqual(probe_lines(run, "OUT.TXT"),
                             ["stdout", "create", f"{run.status():05d}"])
            self.assertEqual(old.read_bytes(), b"old")


if __name__ == "__main__":
    unittest.main()
