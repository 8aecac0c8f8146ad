#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing glimsnap need, when missing.
set -euo pipefail

# mount (tmpfs disks) and util-linux (runuser, setpriv) are in every Debian base system, but a
# trimmed image may leave them out, and the tests call them.
packages=(cmake g++ make libgtest-dev libbenchmark-dev libsdl2-dev libx11-dev
          netpbm imagemagick python3 python3-pil ffmpeg
          xvfb xdotool x11-xserver-utils dosbox util-linux mount dosfstools mtools
          qemu-system-x86 seabios vgabios bochs bochsbios bochs-sdl)
# Node runs DOSBox-X for the DOS tests. A Node from elsewhere (nodesource's nodejs carries its own
# npm and conflicts with Debian's) is used as it is.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
# Configuring the build reads the DOS tests' table of PCs with Python 3 (tests/CMakeLists.txt),
# and the release's zip is written by a Python script.
[ "${1:-}" = "--run-only" ] && packages=(cmake g++ make python3 libsdl2-dev libx11-dev libgtest-dev
                                         libbenchmark-dev)
# The host's video BIOS draws the 8 x 16 glyphs of console-data's default8x16 font; zlib reads it.
packages+=(zlib1g-dev console-data)
# The tests render the installed man page with man and groff.
[ "${1:-}" = "--run-only" ] || packages+=(man-db groff-base)
# The test command checks the Python with flake8 and the C and C++ with clang-format.
[ "${1:-}" = "--run-only" ] || packages+=(flake8 clang-format)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "missing packages: ${missing[*]}" >&2
    echo "install them as root (apt-get install ${missing[*]}), or install sudo" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "installing: ${missing[*]}"
# On a machine that has just booted, apt's daily job may hold the locks for a while: wait for it.
apt=(apt-get -o DPkg::Lock::Timeout=600 -o Dpkg::Use-Pty=0)
"${sudo[@]}" "${apt[@]}" update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
  "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
