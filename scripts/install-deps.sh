#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing glimsnap need, when missing.
set -euo pipefail

packages=(cmake g++ make libgtest-dev libbenchmark-dev libsdl2-dev
          netpbm imagemagick python3 python3-pil ffmpeg
          xvfb xauth xdotool x11-apps dosbox mtools dosfstools util-linux)
[ "${1:-}" = "--run-only" ] && packages=(cmake g++ make libsdl2-dev libgtest-dev libbenchmark-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
