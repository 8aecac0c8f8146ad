#!/usr/bin/env bash
# Writes the benchmark's three screens with glimsnap and with netpbm's ppmtopcx (four planes, the
# same 16-colour map; its runs stop at plane boundaries) and prints both file sizes.
set -euo pipefail
build=${1:-$(dirname "$0")/../build}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/bench/glimsnap_bench" --pictures="$dir"
# The default palette's sixteen colours in index order, as a 16 x 1 PPM, the form ppmtopcx wants.
palette="$dir/palette.ppm"
{
  printf 'P3\n16 1\n255\n'
  printf '%s\n' "0 0 0" "0 0 168" "0 168 0" "0 168 168" "168 0 0" "168 0 168" "168 84 0" "168 168 168" \
    "84 84 84" "84 84 252" "84 252 84" "84 252 252" "252 84 84" "252 84 252" "252 252 84" "252 252 252"
} > "$palette"
printf '%-8s %10s %10s\n' screen glimsnap ppmtopcx
for screen in blank bars random; do
  ppmtopcx -planes=4 -palette="$palette" "$dir/$screen.ppm" > "$dir/$screen.netpbm.pcx" 2>/dev/null
  printf '%-8s %10d %10d\n' "$screen" "$(stat -c %s "$dir/$screen.pcx")" "$(stat -c %s "$dir/$screen.netpbm.pcx")"
done
