"""Builds GLIMTSR.COM without each of its restore steps and runs the table of its outcomes
(tsr_outcomes.py) against each build, to see which rows catch which missing step:

    python3 tsr_mutants.py [PC ...]     default PC: qemu-seavgabios

Each mutant is a patched copy of the sources (one statement of the give-back taken out), built
by the DOS build in a build tree of its own under a temporary folder. The output is one line per
mutant: the rows that failed, or "NOT CAUGHT". Not a CTest: it takes some minutes a PC.
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parents[1]

# name: (file, the statement as it stands, what takes its place)
MUTANTS = {
    "GC registers": ("capture/vga_state.cpp",
                     "for (uint8_t i = 0; i < GC_SAVED; i++) write_indexed(vga::GC_INDEX, i, "
                     "state.gc[i]);", ""),
    "map mask": ("capture/vga_state.cpp",
                 "write_indexed(vga::SEQ_INDEX, vga::SEQ_MAP_MASK, state.map_mask);", ""),
    "memory mode": ("capture/vga_state.cpp",
                    "  write_indexed(vga::SEQ_INDEX, vga::SEQ_MEMORY_MODE, state.memory_mode);\n"
                    "  // The attribute", "  // The attribute"),
    "CRTC index": ("capture/vga_state.cpp",
                   "machine::out8(state.crtc_index_port, state.crtc_index);", ""),
    "GC index": ("capture/vga_state.cpp", "machine::out8(vga::GC_INDEX, state.gc_index);", ""),
    "Sequencer index": ("capture/vga_state.cpp",
                        "machine::out8(vga::SEQ_INDEX, state.seq_index);", ""),
    "latches": ("capture/vga_state.cpp", "machine::vram_read8(LATCH_PARKING);\n  restore",
                "restore"),
    "Ctrl-Break flag": ("glimtsr/resident.cpp",
                        "r = {0x3301, 0, 0, s.break_flag};\n    dos(r);", ""),
    "DTA": ("glimtsr/resident.cpp", "if (s.have_dta) {\n    asm volatile(",
            "if (false) {\n    asm volatile("),
    "PSP": ("glimtsr/resident.cpp", "r = {0x5000, s.psp, 0, 0};\n    dos(r);", ""),
    "extended error": ("glimtsr/resident.cpp",
                       "r = {0x5D0A, 0, 0, static_cast<uint16_t>(reinterpret_cast<uintptr_t>"
                       "(s.error))};\n    dos(r);", ""),
    "int 23h": ("glimtsr/resident.cpp", "set_vector(0x23, s.ctrl_c);\n  set_vector(0x24",
                "set_vector(0x24"),
    "int 24h": ("glimtsr/resident.cpp", "set_vector(0x24, s.critical);\n}", "}"),
}


def build_mutants(work):
    """Every mutant's GLIMTSR.COM under `work`: {name: path}."""
    tree, build = work / "src", work / "build"
    shutil.copytree(SOURCE, tree, ignore=shutil.ignore_patterns(
        "build*", ".git", "node_modules", "__pycache__"))
    subprocess.run(["cmake", "-S", tree, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"],
                   check=True, capture_output=True)
    built = {}
    for name, (file, statement, replacement) in MUTANTS.items():
        path = tree / file
        original = path.read_text()
        if original.count(statement) != 1:
            raise SystemExit(f"{name}: the statement is not once in {file}: {statement!r}")
        path.write_text(original.replace(statement, replacement))
        try:
            subprocess.run(["cmake", "--build", build, "-j4", "--target", "dos_programs"],
                           check=True, capture_output=True)
        finally:
            path.write_text(original)
        folder = work / re.sub(r"\W+", "_", name)  # the program keeps its own name
        folder.mkdir()
        built[name] = folder / "GLIMTSR.COM"
        shutil.copy(build / "machine" / "dos" / "GLIMTSR.COM", built[name])
    return built


def failed_rows(pc, program):
    env = dict(os.environ, GLIMSNAP_GLIMTSR=str(program))
    run = subprocess.run([sys.executable, str(HERE / "tsr_outcomes.py"), pc], cwd=HERE,
                         env=env, capture_output=True, text=True)
    rows = re.findall(r"^(?:FAIL|ERROR): (test_\w+)[^\n]*?(\([^)]*=[^)]*\))?$", run.stderr,
                      re.MULTILINE)
    return sorted({row + (" " + sub if sub else "") for row, sub in rows})


def summary(rows):
    """The failed rows, each with the number of its cases that failed."""
    if not rows:
        return "NOT CAUGHT"
    counts = {}
    for row in rows:
        name = row.split(" ")[0].removeprefix("test_")
        counts[name] = counts.get(name, 0) + 1
    return ", ".join(f"{name} ({n})" if n > 1 else name for name, n in counts.items())


def main():
    pcs = sys.argv[1:] or ["qemu-seavgabios"]
    with tempfile.TemporaryDirectory(prefix="glimtsr-mutants-") as folder:
        built = build_mutants(Path(folder))
        with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
            jobs = {(pc, name): pool.submit(failed_rows, pc, path)
                    for pc in pcs for name, path in built.items()}
            for (pc, name), job in jobs.items():
                print(f"{pc}: without the {name}: {summary(job.result())}", flush=True)


if __name__ == "__main__":
    main()
