#!/usr/bin/env bash
# Runs PCXBENCH.COM in DOSBox at fixed cycles, then in QEMU under -icount shift=0 (one
# instruction, one nanosecond) with each real VGA BIOS where the QEMU rig (tests/dos/pc_qemu.py)
# can run, and prints its times and ratios and whether the captures wrote the same files.
#   bench/dos/run.sh [build dir] [cycles]     (defaults: build, 30000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
export GLIMSNAP_BUILD=$(cd "${1:-$source_dir/build}" && pwd)
export BENCH_CYCLES=${2:-30000}
cmake --build "$GLIMSNAP_BUILD" --target dos_bench >/dev/null 2>&1
exec /usr/bin/python3 - "$source_dir" <<'PY'
import importlib.util, os, sys
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "dos"))
import dosbox

SCREENS = "BDR"


def same_files(files):
    """Per screen: ours, before, per pixel and WRITE_PCX wrote the same file."""
    out = []
    for s in SCREENS:
        group = [files.get(f"{kind}{s}.PCX") for kind in "OBPW"]
        ok = None not in group and all(g == group[0] for g in group)
        out.append(f"{s}: {len(group[0]) if group[0] else 0} bytes, {'same' if ok else 'DIFFERENT'}")
    return "files (ours, before, per pixel, WRITE_PCX): " + "; ".join(out)


cycles = int(os.environ["BENCH_CYCLES"])
with dosbox.Run(programs=("PCXBENCH.COM",), cycles=cycles) as run:
    run.run(["C:\\PCXBENCH.COM > C:\\BENCH.TXT"]).wait(timeout=600)
    print(f"### DOSBox 0.74, cputype=386, core=normal, cycles=fixed {cycles}")
    print(run.file("BENCH.TXT").read_text().rstrip())
    files = {p.name.upper(): p.read_bytes() for p in run.work.iterdir() if p.suffix.upper() == ".PCX"}
    print(same_files(files))

if importlib.util.find_spec("pc_qemu") is None:
    print("### QEMU: no rig here (tests/dos/pc_qemu.py)")
    sys.exit(0)
import pc_qemu
reason = pc_qemu.missing()
if reason:
    print(f"### QEMU: {reason}")
    sys.exit(0)
for vgabios in ("seavgabios", "lgpl", "isavga"):
    result = pc_qemu.run([(dosbox.BENCH / "PCXBENCH.COM", "")], vgabios=vgabios, icount=0,
                         timeout=600)
    print(f"### QEMU -icount shift=0, VGA BIOS {vgabios} (1 ms = 1,000,000 instructions)")
    print(result.stdout[0].decode("ascii", "replace").rstrip())
    print(same_files(result.files))
print(f"PCXBENCH.COM: {(dosbox.BENCH / 'PCXBENCH.COM').stat().st_size} bytes")
PY
