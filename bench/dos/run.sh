#!/usr/bin/env bash
# Runs PCXBENCH.COM in DOSBox at fixed cycles and prints its times and ratios.
#   bench/dos/run.sh [build dir] [cycles]     (defaults: build, 30000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
export GLIMSNAP_BUILD=$(cd "${1:-$source_dir/build}" && pwd)
export BENCH_CYCLES=${2:-30000}
cmake --build "$GLIMSNAP_BUILD" --target dos_programs >/dev/null 2>&1
exec /usr/bin/python3 - "$source_dir" <<'PY'
import os, sys
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "dos"))
import dosbox

cycles = int(os.environ["BENCH_CYCLES"])
with dosbox.Run(programs=("PCXBENCH.COM",), cycles=cycles) as run:
    run.run(["C:\\PCXBENCH.COM > C:\\BENCH.TXT"]).wait()
    print(f"DOSBox 0.74, cputype=386, core=normal, cycles=fixed {cycles}")
    print(run.file("BENCH.TXT").read_text().rstrip())
    files = [run.file(f"BENCH{i}.PCX").read_bytes() for i in (1, 2, 3)]
    print(f"files: {len(files[0])} bytes; per-pixel capture the same file: {files[1] == files[0]}; "
          f"WRITE_PCX the same file: {files[2] == files[0]}")
    print(f"PCXBENCH.COM: {(dosbox.DOS_BUILD / 'PCXBENCH.COM').stat().st_size} bytes")
PY
