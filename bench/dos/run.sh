#!/usr/bin/env bash
# The DOS benchmark. First its anchor, the clock-count model (bench/dos/model.py): PCXBENCH.COM
# traced in QEMU and priced as a 33 MHz 386 and 486 with an ISA VGA would run it, beside the same
# figures of a baseline commit (BENCH_BASELINE, default 7ea3f78; empty: none), which is built from
# `git archive` in <build dir>/baseline-<commit>. Then, as cross-checks, PCXBENCH.COM in DOSBox at
# fixed cycles and in QEMU under -icount shift=0 (one instruction, one nanosecond) with each real
# VGA BIOS where the QEMU rig (tests/dos/pc_qemu.py) can run: its times and ratios and whether
# the captures wrote the same files.
#   bench/dos/run.sh [build dir] [cycles]     (defaults: build, 30000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
export GLIMSNAP_BUILD=$(cd "${1:-$source_dir/build}" && pwd)
export BENCH_CYCLES=${2:-30000}
cmake --build "$GLIMSNAP_BUILD" --target dos_programs standin_dos >/dev/null 2>&1
baseline=${BENCH_BASELINE-7ea3f78}
model=("$GLIMSNAP_BUILD")
if [ -n "$baseline" ]; then
  base="$GLIMSNAP_BUILD/baseline-$baseline"
  if [ ! -d "$base/build" ]; then
    mkdir -p "$base/src"
    git -C "$source_dir" archive "$baseline" | tar -x -C "$base/src"
    cmake -S "$base/src" -B "$base/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$base/build" -j4 --target dos_programs >/dev/null 2>&1
  model+=("$base/build" "$baseline")
fi
/usr/bin/python3 "$here/model.py" "${model[@]}" || echo "### the model found problems (above)"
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
    result = pc_qemu.run([(dosbox.DOS_BUILD / "PCXBENCH.COM", "")], vgabios=vgabios, icount=0,
                         timeout=600)
    print(f"### QEMU -icount shift=0, VGA BIOS {vgabios} (1 ms = 1,000,000 instructions)")
    print(result.stdout[0].decode("ascii", "replace").rstrip())
    print(same_files(result.files))
print(f"PCXBENCH.COM: {(dosbox.DOS_BUILD / 'PCXBENCH.COM').stat().st_size} bytes")
PY
